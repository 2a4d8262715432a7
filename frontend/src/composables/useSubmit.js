// The save step of a form dialog: validate, send once, say so, then close or
// go on. While the call runs `saving` is true; from the click until the end
// (validation and `done` included) further submits are ignored. A refused
// call leaves everything as it was (the dialog open, the form as typed);
// the request layer has shown the refusal.
//
//   const { saving, submit } = useSubmit(() => stockIn(props.item.id, form), {
//     form: formRef,
//     success: '入库成功',
//     done: () => { emit('update:modelValue', false); emit('saved'); },
//   });
//
// action(): the call; its result goes to `success` (when a function) and `done`.
// form: a ref to the el-form to validate first (none: no validation).
// success: the success toast's text, or result => text.
// done(result): runs after the toast; may be async.

import { ref, unref } from 'vue';
import { ElMessage } from 'element-plus';
import { showError } from '../api/client.js';

export function useSubmit(action, { form, success, done } = {}) {
  const saving = ref(false);
  let running = false; // from the click on, validation included

  // Resolves to true when the action succeeded, false when validation or
  // the action failed or a submit was already running.
  async function submit() {
    if (running) return false;
    running = true;
    try {
      const el = unref(form);
      if (el) {
        try {
          await el.validate();
        } catch (e) {
          // A refused validation rejects with the invalid fields, whose
          // messages are shown under them; an Error is a fault to show.
          if (e instanceof Error) showError(e);
          return false;
        }
      }
      saving.value = true;
      let result;
      try {
        result = await action();
      } catch (e) {
        showError(e);
        return false;
      } finally {
        saving.value = false;
      }
      const text = typeof success === 'function' ? success(result) : success;
      if (text) ElMessage.success(text);
      if (done) await done(result);
      return true;
    } finally {
      running = false;
    }
  }

  return { saving, submit };
}
