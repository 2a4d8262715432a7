// The save of a form on an unreliable connection: sent at most once however
// often it is tapped or retried. Each submission carries an Idempotency-Key;
// a retry of the same content (after a lost answer, a timeout, a dropped
// network) sends the same key, so the server answers it with the first
// save's answer instead of saving again. The key is dropped once a save
// succeeds, and replaced when the content changes.
//
//   const { saving, error, save } = useOnceSave((body, key) => postOnce('/feeds', body, key));
//   if (await save(body)) close();
//
// While a save runs, further saves are ignored (a double tap saves once).
// A failed save leaves the form as it is and sets `error`: the server's
// refusal, or MSG_SAVE_FAILED when no answer came.

import { ref } from 'vue';

export const MSG_SAVE_FAILED = '保存失败，请检查网络后重试';

// 128 random bits as 32 hex digits (crypto.randomUUID needs a secure context).
export function newIdempotencyKey() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// A refusal the server explained (a 4xx with its message) is shown as it
// is; anything else means the save may or may not have arrived.
export function saveFailureText(e) {
  const status = e?.status || 0;
  if (status >= 400 && status < 500 && e?.message) return e.message;
  return MSG_SAVE_FAILED;
}

export function useOnceSave(action) {
  const saving = ref(false);
  const error = ref('');
  let key = '';
  let keyed = '';

  // Resolves to the action's result wrapped as {result}, or null when the
  // save failed or one was already running.
  async function save(body) {
    if (saving.value) return null;
    const content = JSON.stringify(body);
    if (!key || content !== keyed) {
      key = newIdempotencyKey();
      keyed = content;
    }
    saving.value = true;
    error.value = '';
    try {
      const result = await action(body, key);
      key = '';
      keyed = '';
      return { result };
    } catch (e) {
      error.value = saveFailureText(e);
      return null;
    } finally {
      saving.value = false;
    }
  }

  // Forgets the key and the error (the form is opened for a new record).
  function reset() {
    key = '';
    keyed = '';
    error.value = '';
  }

  return { saving, error, save, reset };
}
