import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const { useOnceSave, MSG_SAVE_FAILED } = await import('../useOnceSave.js');
const { forgetApiBase } = await import('../../api/client.js');
const { recordFeeding } = await import('../../api/phone.js');

const reply = (status, body) => Promise.resolve(new Response(JSON.stringify(body), { status }));

function deferred() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

let fetchMock;
beforeEach(() => {
  forgetApiBase();
  fetchMock = vi.fn(() => reply(200, { code: 0, message: 'ok', data: { id: 1 } }));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

const keyOf = (call) => call[1].headers['Idempotency-Key'];

describe('useOnceSave', () => {
  it('sends one request for a double tap', async () => {
    const gate = deferred();
    fetchMock.mockImplementationOnce(() => gate.promise);
    const { saving, save } = useOnceSave(recordFeeding);
    const first = save({ qty: 5 });
    const second = save({ qty: 5 });
    expect(saving.value).toBe(true);
    expect(await second).toBeNull();
    gate.resolve(await reply(200, { code: 0, message: 'ok', data: { id: 7 } }));
    expect(await first).toEqual({ result: { id: 7 } });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(saving.value).toBe(false);
  });

  it('retries a failed save under the same key, and a changed or a new record under a new one', async () => {
    const { error, save } = useOnceSave(recordFeeding);
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    expect(await save({ qty: 5 })).toBeNull();
    expect(error.value).toBe(MSG_SAVE_FAILED);
    fetchMock.mockImplementationOnce(() => reply(502, {}));
    expect(await save({ qty: 5 })).toBeNull();
    expect(error.value).toBe(MSG_SAVE_FAILED);
    expect(await save({ qty: 5 })).toEqual({ result: { id: 1 } });
    expect(error.value).toBe('');
    const keys = fetchMock.mock.calls.map(keyOf);
    expect(keys[0]).toMatch(/^[0-9a-f]{32}$/);
    expect(keys[1]).toBe(keys[0]);
    expect(keys[2]).toBe(keys[0]);

    // After a success the next record is a new submission.
    await save({ qty: 5 });
    // A record edited after a failure is another submission too.
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await save({ qty: 6 });
    await save({ qty: 7 });
    const later = fetchMock.mock.calls.slice(3).map(keyOf);
    expect(new Set([keys[0], ...later]).size).toBe(4);
  });

  it("shows the server's refusal as it is", async () => {
    fetchMock.mockImplementationOnce(() =>
      reply(400, { code: 'STOCK_NOT_ENOUGH', message: '库存不足，当前库存 3 kg' }),
    );
    const { error, save } = useOnceSave(recordFeeding);
    expect(await save({ qty: 5 })).toBeNull();
    expect(error.value).toBe('库存不足，当前库存 3 kg');
  });
});
