#pragma once

namespace tidemarsh::shell::gtk {

// Injected at document start into the top frame of the app origin only.
// Defines window.tidemarsh; every method returns the promise of the native
// reply (a string, or a rejection carrying the native error text).
inline constexpr const char kBridgeScript[] = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.tidemarsh;
  if (!handler) return;
  const call = (method, args) => handler.postMessage({ method, args });
  const text = (v) => (v === undefined || v === null ? '' : String(v));
  Object.defineProperty(window, 'tidemarsh', {
    value: Object.freeze({
      GetAPIBase: () => call('GetAPIBase', []),
      GetVersion: () => call('GetVersion', []),
      SaveFile: (name, data) => call('SaveFile', [text(name), text(data)]),
    }),
    writable: false,
    configurable: false,
  });
})();)JS";

}  // namespace tidemarsh::shell::gtk
