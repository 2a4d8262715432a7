// Open/reset state of an add-or-edit dialog (pairs with RecordDialog).
// open() resets every field to the defaults; open(row) then copies the
// row's values of those fields (and its id) over them, or uses fromRow.

import { computed, reactive, ref } from 'vue';

export function useRecordDialog(defaults, { fromRow } = {}) {
  const visible = ref(false);
  const form = reactive(defaults());
  const isEdit = computed(() => form.id !== undefined && form.id !== null && form.id !== '');

  function open(row) {
    const fresh = defaults();
    for (const key of Object.keys(form)) delete form[key];
    Object.assign(form, fresh);
    if (row) {
      if (fromRow) Object.assign(form, fromRow(row, fresh));
      else {
        for (const key of Object.keys(fresh)) if (key in row) form[key] = row[key];
        form.id = row.id;
      }
    }
    visible.value = true;
  }

  function close() {
    visible.value = false;
  }

  return { visible, form, isEdit, open, close };
}
