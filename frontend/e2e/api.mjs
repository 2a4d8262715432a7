// Direct API calls for setting up browser tests, as the administrator.
import assert from 'node:assert/strict';
import { ADMIN_PASSWORD } from './harness.mjs';

// Signs in as admin and resolves to api(method, path, body), which answers
// the envelope's data and fails the test on any refusal.
export async function adminApi(baseURL) {
  const res = await fetch(`${baseURL}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'admin', password: ADMIN_PASSWORD }),
  });
  const token = (await res.json()).data.token;
  return async function api(method, path, body) {
    const answer = await fetch(`${baseURL}/api${path}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const data = await answer.json();
    assert.equal(answer.status, 200, `${method} ${path}: ${JSON.stringify(data)}`);
    return data.data;
  };
}
