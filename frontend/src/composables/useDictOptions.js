// Options of one dictionary type for selects: each active entry's name as
// label and value. Loads on call (call it in setup: "on entering the page");
// a failure leaves the list empty without a message.

import { ref } from 'vue';
import { listDicts } from '../api/dicts.js';

export function useDictOptions(type) {
  const options = ref([]);
  listDicts(type, true, { silent: true }).then(
    (list) => {
      options.value = list.map((d) => ({ label: d.name, value: d.name }));
    },
    () => {
      options.value = [];
    },
  );
  return options;
}
