#include "shell/app.h"
#include "shell/window_host.h"

namespace tidemarsh::shell {

Status RunWindow(App&, const std::function<void()>&) {
  return Status::Error("this build has no desktop window; set TIDEMARSH_HEADLESS=1");
}

}  // namespace tidemarsh::shell
