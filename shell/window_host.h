#pragma once

#include <functional>
#include <string>

#include "internal/base/status.h"

namespace tidemarsh::shell {

class App;

// The desktop window: shows the compiled-in UI, binds `app` into the page and
// runs the toolkit's main loop on the calling thread until the window closes.
// `on_close` runs once when the window closes, before Run returns.
// A host for another platform implements this same function.
Status RunWindow(App& app, const std::function<void()>& on_close);

}  // namespace tidemarsh::shell
