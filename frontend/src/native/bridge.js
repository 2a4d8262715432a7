// The page-to-native bridge. The desktop window injects `window.tidemarsh`
// at document start; each of its methods returns a Promise. In a plain
// browser (headless mode) the object is absent and every helper here says so
// instead of failing, so callers can fall back to browser behaviour.

function native() {
  return typeof window !== 'undefined' ? window.tidemarsh : undefined;
}

function offers(method) {
  const obj = native();
  return !!obj && typeof obj[method] === 'function';
}

// True when the desktop window's bridge is present.
export function hasBridge() {
  return !!native();
}

// The API server's base URL as the window knows it ("http://127.0.0.1:PORT"),
// or "" when there is no bridge. Rejects when the bridge call fails.
export async function getApiBase() {
  if (!offers('GetAPIBase')) return '';
  const value = await native().GetAPIBase();
  return typeof value === 'string' ? value : '';
}

// The program version reported by the window, or "" without a bridge.
export async function getVersion() {
  if (!offers('GetVersion')) return '';
  const value = await native().GetVersion();
  return typeof value === 'string' ? value : '';
}

// True when the window can show its native save dialog.
export function canSaveFile() {
  return offers('SaveFile');
}

// Shows the native save dialog and writes the file. Resolves to the written
// path, or "" when the user cancelled; rejects with the window's error.
export async function saveFile(name, base64) {
  const value = await native().SaveFile(name, base64);
  return typeof value === 'string' ? value : '';
}
