// The stock items of one category for a record's picker (StockPicker). The
// list is read on call and again by load() (each time a form opens, so what
// is on hand is current); a failure keeps the last list without a message,
// and `loaded` stays false until one read succeeds.

import { ref } from 'vue';
import { listStockChoices } from '../api/stocks.js';

export function useStockChoices(category) {
  const items = ref([]);
  const loaded = ref(false);
  async function load() {
    try {
      items.value = await listStockChoices(category, { silent: true });
      loaded.value = true;
    } catch {
      // the picker keeps what it had; the server still judges the name
    }
  }
  load();
  return { items, loaded, load };
}
