// The ponds the account may see, as select options {label "pond_no name",
// value id, name, status}. Loads on call (call it in setup: "on entering the
// page"); a failure leaves the list empty without a message. `ready`
// settles once the load has, successfully or not, for pages that load their
// list after the ponds.

import { ref } from 'vue';
import { listPondOptions } from '../api/ponds.js';

export function usePondOptions() {
  const ponds = ref([]);
  const ready = listPondOptions({ silent: true }).then(
    (list) => {
      ponds.value = list;
    },
    () => {
      ponds.value = [];
    },
  );
  return { ponds, ready };
}
