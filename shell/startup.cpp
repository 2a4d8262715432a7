#include "shell/startup.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "internal/base/app_origin.h"
#include "internal/base/text.h"
#include "internal/database/store.h"
#include "internal/server/server.h"
#include "internal/webui/assets.h"
#include "shell/app.h"
#include "shell/window_host.h"

namespace tidemarsh::shell {

namespace fs = std::filesystem;

Result<std::string> ResolveDataDir() {
  std::string dir = Getenv("TIDEMARSH_DATA_DIR");
  if (!dir.empty()) return dir;
#ifdef _WIN32
  std::string base = Getenv("AppData");
  if (base.empty()) return Status::Error("%AppData% is not defined");
#else
  std::string base = Getenv("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = Getenv("HOME");
    if (home.empty()) return Status::Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
    base = (fs::path(home) / ".config").string();
  }
#endif
  return (fs::path(base) / "Tidemarsh").string();
}

bool IsHeadless() { return Getenv("TIDEMARSH_HEADLESS") == "1"; }

namespace {
int Fail(const char* prefix, const std::string& why) {
  std::fprintf(stderr, "%s%s\n", prefix, why.c_str());
  return 1;
}

std::optional<server::StaticFile> LookupAsset(std::string_view path) {
  const webui::Asset* a = webui::FindAsset(path);
  if (!a) return std::nullopt;
  return server::StaticFile{a->data, a->mime};
}
}  // namespace

int Main() {
  constexpr const char* kDbFailed = "数据库初始化失败: ";
  auto dir = ResolveDataDir();
  if (!dir.ok()) return Fail(kDbFailed, dir.message());
  std::error_code ec;
  fs::create_directories(fs::path(*dir) / "backups", ec);
  if (ec) return Fail(kDbFailed, ec.message());
  // The data folder is the user's alone, also when an earlier install made it wider.
  for (const fs::path& d : {fs::path(*dir), fs::path(*dir) / "backups"}) {
    fs::permissions(d, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return Fail(kDbFailed, ec.message());
  }
  auto store = db::Store::Open((fs::path(*dir) / "data" / "tidemarsh.db").string());
  if (!store.ok()) return Fail(kDbFailed, store.message());

  server::Server srv(**store, kVersion);
  srv.SetStaticFiles(LookupAsset);
  auto base = srv.Start();
  if (!base.ok()) return Fail("本地服务启动失败: ", base.message());

  if (IsHeadless()) {
    std::fprintf(stderr, "Tidemarsh API: %s\n", base->c_str());
    std::fflush(stderr);
    for (;;) pause();
  }
  App app(*base, *dir);
  Status st = RunWindow(app, [&srv] { srv.Close(); });
  if (!st.ok()) return Fail("程序启动失败: ", st.message());
  return 0;
}

}  // namespace tidemarsh::shell
