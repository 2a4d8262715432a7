// Start-up as a user meets it: the real binary on a fresh data directory.
#include "shell/startup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "internal/database/store.h"
#include "tests/testing/temp_dir.h"

extern char** environ;

namespace tidemarsh::shell {
namespace {

namespace fs = std::filesystem;
using tidemarsh::testing::TempDir;

// The program started with extra environment; its standard error is read
// (and standard output too when `stdout_too`).
class Program {
 public:
  explicit Program(const std::vector<std::string>& env, const std::string& bin = TIDEMARSH_BIN,
                   const std::vector<std::string>& args = {}, bool stdout_too = false) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    if (stdout_too) posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("TIDEMARSH_", 0) != 0 && s.rfind("DISPLAY=", 0) != 0 &&
          s.rfind("WAYLAND_DISPLAY=", 0) != 0)
        all.push_back(s);
    }
    all.insert(all.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& s : all) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {bin};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    fd_ = fds[0];
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fd_);
  }

  // The first line of standard error (waits up to 20 s).
  std::string FirstLine() {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c;
      if (read(fd_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return line;
  }
  // Everything written until the program ends (waits up to 20 s).
  std::string AllOutput() {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  pid_t pid() const { return pid_; }
  // Waits for the exit and returns its status.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

TEST(Startup, HeadlessOnAFreshDirectory) {
  TempDir dir;
  const std::string data = dir.Join("farm data");
  Program p({"TIDEMARSH_DATA_DIR=  " + data + "  ", "TIDEMARSH_HEADLESS= 1 "});
  std::string line = p.FirstLine();
  ASSERT_EQ(line.rfind("Tidemarsh API: http://127.0.0.1:", 0), 0u) << line;
  int port = std::stoi(line.substr(line.rfind(':') + 1));
  httplib::Client c("127.0.0.1", port);
  auto r = c.Get("/api/public/info");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("\"product\":\"tidemarsh\""), std::string::npos);
  EXPECT_TRUE(fs::is_directory(data + "/backups"));
  EXPECT_TRUE(fs::is_regular_file(data + "/data/tidemarsh.db"));

  // Headless, none of the window's libraries is mapped: the window host is a
  // plug-in loaded only for a window.
  std::ifstream maps("/proc/" + std::to_string(p.pid()) + "/maps");
  std::string map_line;
  int mapped = 0;
  while (std::getline(maps, map_line)) {
    ++mapped;
    for (const char* lib : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libgst",
                            "libsoup", "tidemarsh-window"}) {
      EXPECT_EQ(map_line.find(lib), std::string::npos) << map_line;
    }
  }
  EXPECT_GT(mapped, 0);
}

// The program copied alone into a folder, with the window plug-in absent or
// unloadable: headless it serves as usual; a window fails at once with one
// line, before the data directory is touched.
TEST(Startup, WithoutAWorkingWindowPlugin) {
  struct Case {
    const char* name;
    const char* plugin;  // text of the plug-in file, nullptr: none
    const char* failure;
  } cases[] = {
      {"absent", nullptr, "程序启动失败: 未安装桌面窗口组件（查找了 "},
      {"unloadable", "not a shared object", "程序启动失败: 无法加载桌面窗口组件 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path bin = fs::path(dir.path()) / "bin" / "tidemarsh";
    fs::create_directories(bin.parent_path());
    fs::copy_file(TIDEMARSH_BIN, bin);
    if (c.plugin) std::ofstream(bin.parent_path() / "tidemarsh-window-gtk.so") << c.plugin;

    Program headless({"TIDEMARSH_DATA_DIR=" + dir.Join("headless"), "TIDEMARSH_HEADLESS=1"},
                     bin.string());
    std::string line = headless.FirstLine();
    EXPECT_EQ(line.rfind("Tidemarsh API: http://127.0.0.1:", 0), 0u) << line;

    Program window({"TIDEMARSH_DATA_DIR=" + dir.Join("window"), "DISPLAY=:0"}, bin.string());
    std::string out = window.AllOutput();
    EXPECT_EQ(out.rfind(c.failure, 0), 0u) << out;
    EXPECT_NE(out.find("TIDEMARSH_HEADLESS=1"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(window.Wait(), 0);
    EXPECT_FALSE(fs::exists(dir.Join("window")));
  }
}

TEST(Startup, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> wanted;  // each somewhere in the output
  } cases[] = {
      {{"--version"}, 0, {"tidemarsh 1.0.0\n"}},
      {{"--help"},
       0,
       {"用法: tidemarsh", "TIDEMARSH_DATA_DIR", "TIDEMARSH_HEADLESS", "TIDEMARSH_PORT",
        "TIDEMARSH_ADMIN_PASSWORD", "data/tidemarsh.db", "当前: <data>\n", "--rebuild-derived"}},
      {{"--verbose"}, 2, {"未知的参数: --verbose（用法见 tidemarsh --help）\n"}},
      {{"--help", "extra"}, 2, {"未知的参数: extra"}},
      {{"--version", "--help"}, 2, {"未知的参数: --help"}},
      {{"--rebuild-derived"}, 1, {"重建失败: 数据文件不存在: <data>/data/tidemarsh.db\n"}},
      {{"--rebuild-derived", "now"}, 2, {"未知的参数: now"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    // Headless and a data directory that must stay untouched: options act
    // before start-up.
    TempDir dir;
    const std::string data = dir.Join("farm a");
    Program p({"TIDEMARSH_DATA_DIR=" + data, "TIDEMARSH_HEADLESS=1"}, TIDEMARSH_BIN, c.args, true);
    std::string out = p.AllOutput();
    EXPECT_EQ(p.Wait(), c.status) << out;
    for (std::string w : c.wanted) {
      if (auto at = w.find("<data>"); at != std::string::npos) w.replace(at, 6, data);
      EXPECT_NE(out.find(w), std::string::npos) << w << "\n" << out;
    }
    EXPECT_FALSE(fs::exists(data));
  }
}

TEST(Startup, RebuildDerivedWaitsForTheProgramToStopThenPrintsOneLine) {
  TempDir dir;
  const std::string data = dir.Join("farm");
  const std::vector<std::string> env = {"TIDEMARSH_DATA_DIR=" + data, "TIDEMARSH_HEADLESS=1"};
  {
    // A program (this process) has the file open.
    auto store = tidemarsh::db::Store::Open(data + "/data/tidemarsh.db");
    ASSERT_TRUE(store.ok()) << store.message();
    Program p(env, TIDEMARSH_BIN, {"--rebuild-derived"}, true);
    std::string out = p.AllOutput();
    EXPECT_EQ(p.Wait(), 1) << out;
    EXPECT_EQ(out, "重建失败: 程序正在使用该数据文件，请先退出程序\n");
  }
  Program p(env, TIDEMARSH_BIN, {"--rebuild-derived"}, true);
  std::string out = p.AllOutput();
  EXPECT_EQ(p.Wait(), 0) << out;
  EXPECT_EQ(out.rfind("已重建派生数据: 月度汇总 ", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST(Startup, FailuresExitNonZeroWithTheirLine) {
  TempDir dir;
  // A port already taken by another listener.
  httplib::Server other;
  int port = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  {
    Program p({"TIDEMARSH_DATA_DIR=" + dir.Join("a"), "TIDEMARSH_HEADLESS=1",
               "TIDEMARSH_PORT=" + std::to_string(port)});
    EXPECT_EQ(p.FirstLine().rfind("本地服务启动失败: ", 0), 0u);
    EXPECT_NE(p.Wait(), 0);
  }
  {
    // The data directory is a file.
    fs::path file = dir.Join("file");
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
    Program p({"TIDEMARSH_DATA_DIR=" + file.string(), "TIDEMARSH_HEADLESS=1"});
    EXPECT_EQ(p.FirstLine().rfind("数据库初始化失败: ", 0), 0u);
    EXPECT_NE(p.Wait(), 0);
  }
}

// Two programs on one data folder (the menu entry and the user service
// share the default one): the second ends at once with one line, the first
// serves on; once the holder has gone, however it ended, the folder is free.
TEST(Startup, OneProcessPerDataFolder) {
  TempDir dir;
  const std::string data = dir.Join("farm");
  const std::vector<std::string> env = {"TIDEMARSH_DATA_DIR=" + data, "TIDEMARSH_HEADLESS=1"};
  {
    Program first(env);
    std::string line = first.FirstLine();
    ASSERT_EQ(line.rfind("Tidemarsh API: http://127.0.0.1:", 0), 0u) << line;
    int port = std::stoi(line.substr(line.rfind(':') + 1));

    Program second(env);
    std::string out = second.AllOutput();
    EXPECT_EQ(out, "数据目录已被另一个潮田宝进程使用: " + data + "（进程 " +
                       std::to_string(first.pid()) + "）\n");
    EXPECT_EQ(second.Wait(), 1);

    httplib::Client c("127.0.0.1", port);
    auto r = c.Get("/api/public/info");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }  // the first is killed: no clean shutdown releases anything
  Program again(env);
  std::string line = again.FirstLine();
  EXPECT_EQ(line.rfind("Tidemarsh API: http://127.0.0.1:", 0), 0u) << line;
}

TEST(Startup, FixedPortIsUsed) {
  TempDir dir;
  // A port that was free a moment ago.
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(sock);
  Program p({"TIDEMARSH_DATA_DIR=" + dir.path(), "TIDEMARSH_HEADLESS=1",
             "TIDEMARSH_PORT=" + std::to_string(port)});
  EXPECT_EQ(p.FirstLine(), "Tidemarsh API: http://127.0.0.1:" + std::to_string(port));
}

TEST(Startup, EnvironmentRules) {
  struct Case {
    const char* value;
    bool headless;
  } cases[] = {{"1", true},     {" 1 ", true},  {"01", false},
               {"true", false}, {"yes", false}, {"", false}};
  for (const auto& c : cases) {
    setenv("TIDEMARSH_HEADLESS", c.value, 1);
    EXPECT_EQ(IsHeadless(), c.headless) << c.value;
  }
  unsetenv("TIDEMARSH_HEADLESS");

  setenv("TIDEMARSH_DATA_DIR", "  /srv/farm  ", 1);
  EXPECT_EQ(*ResolveDataDir(), "/srv/farm");
  setenv("TIDEMARSH_DATA_DIR", "   ", 1);
  setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
  EXPECT_EQ(*ResolveDataDir(), "/home/u/.cfg/Tidemarsh");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(*ResolveDataDir(), "/home/u/.config/Tidemarsh");
  unsetenv("TIDEMARSH_DATA_DIR");
}

}  // namespace
}  // namespace tidemarsh::shell
