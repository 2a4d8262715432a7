#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/base/status.h"

namespace tidemarsh::shell {

// What the save dialog is asked to show.
struct SaveDialogOptions {
  std::string title;
  std::string suggested_name;
  std::string filter_name;     // display name of the single file-type filter
  std::string filter_pattern;  // glob of that filter, e.g. "*.xlsx"
  bool show_hidden = false;
  bool create_folders = false;
  bool packages_as_folders = false;
};

// The platform's native save-file dialog. The window host supplies one; tests
// stand in a chosen path, a cancel or an error.
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Runs the dialog over the window `ctx` and returns the chosen path, "" when
  // the user cancelled, or the dialog's error.
  virtual Result<std::string> ChoosePath(void* ctx, const SaveDialogOptions& options) = 0;
  // Asks whether the existing file `path` may be replaced. Used when the
  // path the dialog confirmed was changed afterwards (".xlsx" appended).
  virtual bool ConfirmReplace(void* ctx, const std::string& path) = 0;
};

// The native object bound into the page. Lives on the window host's thread:
// the host calls Startup once and every bridge method from the main thread.
class App {
 public:
  // `api_base` is "http://127.0.0.1:PORT" (no trailing slash, no /api).
  // `data_dir` is the program's data directory; the window keeps its browser
  // storage below it.
  App(std::string api_base, std::string data_dir);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  std::string GetAPIBase() const { return api_base_; }
  std::string GetVersion() const;

  // Decodes `base64` (standard alphabet, padded, nothing else allowed), asks
  // the dialog where to save it and writes it there with mode 0644. A chosen
  // path that does not end in ".xlsx" (any case) gets ".xlsx" appended; if
  // that names an existing file, the user is asked before it is replaced.
  // Returns the path written, or "" when nothing was written because the
  // window has not started or the user cancelled. Invalid Base64 fails before
  // any dialog is shown.
  Result<std::string> SaveFile(std::string_view name, std::string_view base64);

  // Called by the window host once the window is shown; `ctx` is the host's
  // window handle, passed back to the dialog.
  void Startup(void* ctx) { ctx_ = ctx; }
  void* context() const { return ctx_; }

  void set_save_dialog(std::unique_ptr<SaveDialog> dialog) { dialog_ = std::move(dialog); }

  const std::string& data_dir() const { return data_dir_; }

 private:
  std::string api_base_;
  std::string data_dir_;
  void* ctx_ = nullptr;
  std::unique_ptr<SaveDialog> dialog_;
};

// Strict standard Base64: length a multiple of four, the 64-letter alphabet,
// at most two "=" and only at the end. White space and line breaks are errors.
Result<std::string> DecodeBase64(std::string_view text);

// `path` with ".xlsx" appended unless it already ends in ".xlsx", compared
// without regard to ASCII case.
std::string WithXlsxExtension(std::string path);

// Creates or truncates `path` and writes `bytes`; the file ends with mode
// 0644 whatever the umask.
Status WriteFile0644(const std::string& path, std::string_view bytes);

}  // namespace tidemarsh::shell
