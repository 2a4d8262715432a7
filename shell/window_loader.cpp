// Finds and loads the window plug-in. Nothing here touches the toolkit: the
// program links no toolkit library, the plug-in brings them.

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include "internal/base/app_origin.h"
#include "shell/window_host.h"

namespace tidemarsh::shell {

namespace fs = std::filesystem;

namespace {

constexpr char kHeadlessHint[] = "；无窗口运行请设置 TIDEMARSH_HEADLESS=1";

std::string ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

Result<const WindowPlugin*> Load() {
  std::string exe_dir = ExecutableDir();
  if (exe_dir.empty())
    return Status::Error(std::string("找不到本程序所在的文件夹") + kHeadlessHint);
  std::vector<std::string> candidates = WindowPluginCandidates(exe_dir);
  for (const std::string& path : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) continue;
    // The plug-in is never unloaded: the toolkit cannot be torn down.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      return Status::Error("无法加载桌面窗口组件 " + path + ": " + (why ? why : "") +
                           kHeadlessHint);
    }
    const auto* plugin = static_cast<const WindowPlugin*>(dlsym(handle, kWindowPluginSymbol));
    if (plugin == nullptr || plugin->abi != kWindowPluginAbi || plugin->version == nullptr ||
        std::strcmp(plugin->version, kVersion) != 0 || plugin->open_display == nullptr ||
        plugin->run == nullptr) {
      return Status::Error("桌面窗口组件 " + path + " 与本程序的版本不符，请重新安装" +
                           kHeadlessHint);
    }
    return plugin;
  }
  std::string looked;
  for (const std::string& path : candidates) looked += (looked.empty() ? "" : "、") + path;
  return Status::Error(std::string("未安装桌面窗口组件（查找了 ") + looked + "）" + kHeadlessHint);
}

}  // namespace

std::vector<std::string> WindowPluginCandidates(const std::string& exe_dir) {
  fs::path dir(exe_dir);
  return {(dir / kWindowPluginFile).string(),
          (dir.parent_path() / "lib" / "tidemarsh" / kWindowPluginFile).string()};
}

Result<const WindowPlugin*> LoadWindowHost() {
  static std::once_flag once;
  static Result<const WindowPlugin*> loaded = Status::Error("");
  std::call_once(once, [] { loaded = Load(); });
  return loaded;
}

Status RunWindow(App& app, AssetLookup find_asset, const std::function<void()>& on_close) {
  Result<const WindowPlugin*> plugin = LoadWindowHost();
  if (!plugin.ok()) return plugin.status();
  TM_RETURN_IF_ERROR((*plugin)->open_display());
  return (*plugin)->run(app, find_asset, on_close);
}

}  // namespace tidemarsh::shell
