// The dashboard snapshot.

import { apiGet } from './client.js';

// Resolves to the snapshot object (see views/dashboard/dashboard.js for its shape).
export function getDashboard() {
  return apiGet('/dashboard');
}
