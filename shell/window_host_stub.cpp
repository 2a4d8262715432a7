// The window host of a build without a desktop toolkit.

#include "shell/window_host.h"

namespace tidemarsh::shell {

Status RunWindow(App&, const std::function<void()>&) {
  return Status::Error("本程序构建时未包含桌面窗口，请设置 TIDEMARSH_HEADLESS=1 以无窗口方式运行");
}

}  // namespace tidemarsh::shell
