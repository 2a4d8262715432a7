#include "shell/app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "internal/base/app_origin.h"
#include "internal/base/crypto.h"

namespace tidemarsh::shell {

namespace {

constexpr char kBase64Error[] = "文件数据不是有效的 Base64 编码";

std::string ErrnoText(int err) {
  char buf[256];
  return strerror_r(err, buf, sizeof buf);
}

}  // namespace

App::App(std::string api_base, std::string data_dir)
    : api_base_(std::move(api_base)), data_dir_(std::move(data_dir)) {}

std::string App::GetVersion() const { return kVersion; }

Result<std::string> App::SaveFile(std::string_view name, std::string_view base64) {
  Result<std::string> bytes = DecodeBase64(base64);
  if (!bytes.ok()) return bytes.status();
  if (ctx_ == nullptr || dialog_ == nullptr) return std::string();

  SaveDialogOptions options;
  options.title = "导出 Excel";
  options.suggested_name = std::string(name);
  options.filter_name = "Excel 文件 (*.xlsx)";
  options.filter_pattern = "*.xlsx";
  Result<std::string> chosen = dialog_->ChoosePath(ctx_, options);
  if (!chosen.ok()) return chosen.status();
  if (chosen->empty()) return std::string();

  std::string path = WithXlsxExtension(*chosen);
  // The dialog asked about replacing the name it was given, not this one.
  if (path != *chosen && ::access(path.c_str(), F_OK) == 0 &&
      !dialog_->ConfirmReplace(ctx_, path)) {
    return std::string();
  }
  TM_RETURN_IF_ERROR(WriteFile0644(path, *bytes));
  return path;
}

Result<std::string> DecodeBase64(std::string_view text) {
  auto bytes = Base64Decode(text);
  if (!bytes.ok()) return Status::Error(kBase64Error);
  return bytes;
}

std::string WithXlsxExtension(std::string path) {
  constexpr std::string_view kExt = ".xlsx";
  bool has = path.size() >= kExt.size();
  for (size_t i = 0; has && i < kExt.size(); ++i) {
    char c = path[path.size() - kExt.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    has = c == kExt[i];
  }
  if (!has) path += kExt;
  return path;
}

Status WriteFile0644(const std::string& path, std::string_view bytes) {
  auto fail = [&path](int err) {
    return Status::Error("写入文件失败: " + path + ": " + ErrnoText(err));
  };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno);
  if (::fchmod(fd, 0644) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      int err = errno;
      ::close(fd);
      return fail(err);
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  if (::close(fd) != 0) return fail(errno);
  return Status::OK();
}

}  // namespace tidemarsh::shell
