// The farm's name as the top bar shows it: read once when the layout opens,
// replaced when the farm profile is saved, so a new name shows at once.

import { defineStore } from 'pinia';
import { fetchFarmName } from '../api/auth.js';

export const useFarmStore = defineStore('farmStore', {
  state: () => ({ name: '' }),
  actions: {
    // "" when it cannot be read.
    async load() {
      this.name = await fetchFarmName();
    },
    setName(name) {
      this.name = typeof name === 'string' ? name.trim() : '';
    },
  },
});
