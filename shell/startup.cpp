#include "shell/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "internal/api/lan.h"
#include "internal/api/routes.h"
#include "internal/base/app_origin.h"
#include "internal/base/text.h"
#include "internal/database/store.h"
#include "internal/domain/derived.h"
#include "internal/http/server.h"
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

// Held from start-up to the end of the process: released by the system
// when the process ends, however it ends, so a stale file locks nothing.
int data_dir_lock = -1;

std::optional<http::StaticFile> LookupAsset(std::string_view path) {
  const webui::Asset* a = webui::FindAsset(path);
  if (!a) return std::nullopt;
  return http::StaticFile{a->data, a->mime};
}
}  // namespace

Status LockDataDir(const std::string& dir) {
  const std::string path = (fs::path(dir) / kDataDirLockFile).string();
  // Opened without truncating: the holder's process id stays readable until
  // this process has the lock.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Error(path + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    char pid[32] = {};
    ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
    ::close(fd);
    if (err != EWOULDBLOCK) return Status::Error(path + ": " + std::strerror(err));
    std::string holder = n > 0 ? std::string(pid, static_cast<size_t>(n)) : std::string();
    std::string message = "数据目录已被另一个潮田宝进程使用: " + dir;
    if (auto id = ParseInt64(Trim(holder)); id && *id > 0)
      message += "（进程 " + std::to_string(*id) + "）";
    return Status::Conflict(message);
  }
  const std::string self = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, self.data(), self.size(), 0) < 0) {
    // The lock holds without the note of who holds it.
  }
  if (data_dir_lock >= 0) ::close(data_dir_lock);
  data_dir_lock = fd;
  return Status::OK();
}

std::string HelpText() {
  auto dir = ResolveDataDir();
  std::string current = dir.ok() ? *dir : "无法确定: " + dir.message();
  return "用法: tidemarsh [--help | --version | --rebuild-derived]\n"
         "\n"
         "潮田宝 Tidemarsh：记录一个水产养殖场的塘口、批次、投喂、水质、病害用药、\n"
         "库存、销售、设备、人员与成本。程序在本机 127.0.0.1 上提供接口，并在自己的\n"
         "窗口中显示界面；无窗口运行时，可用浏览器打开它输出的地址。\n"
         "\n"
         "选项:\n"
         "  --help     显示本说明后退出\n"
         "  --version  显示版本后退出\n"
         "  --rebuild-derived\n"
         "             程序退出后，按数据文件中的记录重新计算报表汇总等派生数据，\n"
         "             输出一行结果后退出（数据文件在程序之外改动过时使用）\n"
         "\n"
         "环境变量:\n"
         "  TIDEMARSH_DATA_DIR        数据文件夹（默认见下）\n"
         "  TIDEMARSH_HEADLESS        为 1 时不开窗口，只提供接口和网页界面，并在标准错误\n"
         "                            输出一行 \"Tidemarsh API: http://127.0.0.1:端口\"\n"
         "  TIDEMARSH_PORT            固定的接口端口（默认任选一个空闲端口）\n"
         "  TIDEMARSH_ADMIN_PASSWORD  新建数据库时管理员 admin 的初始密码（默认 pearl905）\n"
         "  TIDEMARSH_LISTEN          lan: 同时在本机的局域网地址上以 HTTPS 提供服务（服务器\n"
         "                            模式，也可在 系统设置 中开启）；loopback: 只在本机\n"
         "  TIDEMARSH_LAN_PORT        局域网服务的端口（默认 8791）\n"
         "\n"
         "数据文件夹:\n"
         "  默认为 $XDG_CONFIG_HOME/Tidemarsh，未设置 XDG_CONFIG_HOME 时为\n"
         "  ~/.config/Tidemarsh。当前: " +
         current +
         "\n"
         "  data/tidemarsh.db   数据库文件（首次启动时创建）\n"
         "  data/backups/       程序内备份的文件\n"
         "  webview/            窗口的浏览器存储（登录状态）\n"
         "  tidemarsh.lock      程序运行时占用此文件夹的标记（同一文件夹只能运行一个程序）\n"
         "\n"
         "作为用户服务运行: systemctl --user enable --now tidemarsh\n"
         "（端口等设置在 /etc/tidemarsh/tidemarsh.conf 与 ~/.config/tidemarsh.conf；\n"
         "详见 man tidemarsh）\n";
}

namespace {

// tidemarsh --rebuild-derived: one line on standard output, or the reason on
// standard error.
int RebuildDerived() {
  auto dir = ResolveDataDir();
  if (!dir.ok()) return Fail("重建失败: ", dir.message());
  const auto start = std::chrono::steady_clock::now();
  auto n = domain::RebuildDerivedFile((fs::path(*dir) / "data" / "tidemarsh.db").string());
  if (!n.ok()) return Fail("重建失败: ", n.message());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "已重建派生数据: 月度汇总 %lld 行, 每日汇总 %lld 行, 批次累计投喂 %lld 个, 用时 %.1f 秒\n",
      static_cast<long long>(n->summary_rows), static_cast<long long>(n->day_rows),
      static_cast<long long>(n->batches), seconds);
  return 0;
}

}  // namespace

int Main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("tidemarsh %s\n", kVersion);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--rebuild-derived") return RebuildDerived();
  if (argc > 1) {
    // The first argument that is no option, else the one too many.
    const char* bad = argc > 2 ? argv[2] : argv[1];
    for (int i = 1; i < argc; ++i) {
      std::string_view arg = argv[i];
      if (arg != "--help" && arg != "--version" && arg != "--rebuild-derived") {
        bad = argv[i];
        break;
      }
    }
    std::fprintf(stderr, "未知的参数: %s（用法见 tidemarsh --help）\n", bad);
    return 2;
  }

  // The window's plug-in and display come before anything is opened: without
  // them the program ends at once with one line.
  const WindowPlugin* window = nullptr;
  if (!IsHeadless()) {
    auto host = LoadWindowHost();
    if (!host.ok()) return Fail("程序启动失败: ", host.message());
    Status display = (*host)->open_display();
    if (!display.ok()) return Fail("程序启动失败: ", display.message());
    window = *host;
  }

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
  // One process per data folder: two on one database (the menu entry and the
  // user service share the default folder) could restore under each other.
  if (Status locked = LockDataDir(*dir); !locked.ok()) {
    if (locked.kind() == ErrorKind::kConflict) return Fail("", locked.message());
    return Fail(kDbFailed, locked.message());
  }
  auto store = db::Store::Open((fs::path(*dir) / "data" / "tidemarsh.db").string());
  if (!store.ok()) return Fail(kDbFailed, store.message());

  // The self-check reads on a connection of its own beside the server, so a
  // large farm starts as fast with it as without; joined before the store goes.
  std::thread self_check([&store] {
    db::Store::ReadOnlyScope reading;
    db::Store::Conn c = (*store)->Acquire();
    domain::RunDerivedSelfCheck(c, stderr);
  });
  struct Joiner {
    std::thread& t;
    ~Joiner() { t.join(); }
  } joiner{self_check};

  http::Server srv(**store, kVersion, api::RegisterAll);
  srv.SetStaticFiles(LookupAsset);
  auto base = srv.Start();
  if (!base.ok()) return Fail("本地服务启动失败: ", base.message());
  api::StartServerMode(srv, stderr);

  if (window == nullptr) {
    std::fprintf(stderr, "Tidemarsh API: %s\n", base->c_str());
    std::fflush(stderr);
    for (;;) pause();
  }
  App app(*base, *dir);
  Status st = window->run(app, webui::FindAsset, [&srv] { srv.Close(); });
  if (!st.ok()) return Fail("程序启动失败: ", st.message());
  return 0;
}

}  // namespace tidemarsh::shell
