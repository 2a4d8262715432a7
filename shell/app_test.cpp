#include "shell/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace tidemarsh::shell {
namespace {

namespace fs = std::filesystem;

// Stands in for the native dialog: answers with a fixed result and records
// what it was asked.
class FakeDialog : public SaveDialog {
 public:
  explicit FakeDialog(Result<std::string> answer) : answer_(std::move(answer)) {}
  Result<std::string> ChoosePath(void* ctx, const SaveDialogOptions& options) override {
    ++calls;
    last_ctx = ctx;
    last = options;
    return answer_;
  }
  bool ConfirmReplace(void* ctx, const std::string& path) override {
    confirm_asked.push_back(path);
    return replace;
  }
  int calls = 0;
  bool replace = false;
  std::vector<std::string> confirm_asked;
  void* last_ctx = nullptr;
  SaveDialogOptions last;

 private:
  Result<std::string> answer_;
};

class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tm_app_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An App whose window has started and whose dialog answers `answer`.
  FakeDialog* Start(App& app, Result<std::string> answer) {
    auto dialog = std::make_unique<FakeDialog>(std::move(answer));
    FakeDialog* raw = dialog.get();
    app.set_save_dialog(std::move(dialog));
    app.Startup(&window_);
    return raw;
  }

  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  int window_ = 0;
};

TEST(AppTest, ReportsBaseAndVersion) {
  App app("http://127.0.0.1:43210", "/tmp/x");
  EXPECT_EQ(app.GetAPIBase(), "http://127.0.0.1:43210");
  EXPECT_EQ(app.GetVersion(), "1.0.0");
}

TEST(DecodeBase64Test, AcceptsOnlyPaddedStandardBase64) {
  struct Case {
    const char* in;
    bool ok;
    std::string out;
  };
  const Case cases[] = {
      {"", true, ""},
      {"QQ==", true, "A"},
      {"QUI=", true, "AB"},
      {"QUJD", true, "ABC"},
      {"AP8=", true, std::string("\x00\xff", 2)},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"QQ", false, ""},        // unpadded
      {"QQ=", false, ""},       // wrong length
      {"QQ==\n", false, ""},    // line break
      {" QQ==", false, ""},     // blank
      {"QQ==QQ==", false, ""},  // padding inside
      {"Q===", false, ""},      // three pads
      {"====", false, ""},
      {"-_==", false, ""},  // URL alphabet
      {"QQ!=", false, ""},
      {"UEsDBA==\r", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Result<std::string> r = DecodeBase64(c.in);
    ASSERT_EQ(r.ok(), c.ok) << r.message();
    if (c.ok) {
      EXPECT_EQ(*r, c.out);
    }
  }
}

TEST(XlsxExtensionTest, AppendsUnlessAlreadyXlsxInAnyCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"/d/report.xlsx", "/d/report.xlsx"},
      {"/d/report", "/d/report.xlsx"},
      {"/d/REPORT.XLSX", "/d/REPORT.XLSX"},
      {"/d/a.XlSx", "/d/a.XlSx"},
      {"/d/a.xls", "/d/a.xls.xlsx"},
      {"/d/a.xlsx.bak", "/d/a.xlsx.bak.xlsx"},
      {".xlsx", ".xlsx"},
      {"xlsx", "xlsx.xlsx"},
      {"a", "a.xlsx"},
      {"", ".xlsx"},
      {"/d/报表", "/d/报表.xlsx"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(WithXlsxExtension(in), want) << in;
}

TEST_F(SaveFileTest, WritesDecodedBytesWhereChosenWithMode0644) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.xlsx", "report.xlsx"},
      {"report", "report.xlsx"},
      {"REPORT.XLSX", "REPORT.XLSX"},
      {"a.xls", "a.xls.xlsx"},
  };
  mode_t old_mask = ::umask(077);
  int n = 0;
  for (const auto& [chosen, written] : cases) {
    SCOPED_TRACE(chosen);
    const fs::path folder = dir_ / std::to_string(n++);
    fs::create_directory(folder);
    App app("http://127.0.0.1:1", dir_.string());
    FakeDialog* dialog = Start(app, (folder / chosen).string());
    Result<std::string> r = app.SaveFile("塘口列表.xlsx", "UEsDBAoAAAAA");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(*r, (folder / written).string());
    EXPECT_EQ(Read(*r), std::string("PK\x03\x04\x0a\x00\x00\x00\x00", 9));
    struct stat st;
    ASSERT_EQ(::stat(r->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(dialog->calls, 1);
    EXPECT_EQ(dialog->last_ctx, &window_);
    EXPECT_TRUE(dialog->confirm_asked.empty());
    // Only the file the dialog chose was written.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 1u);
  }
  ::umask(old_mask);
}

TEST_F(SaveFileTest, AsksTheDialogWithTheExportOptions) {
  App app("http://127.0.0.1:1", dir_.string());
  FakeDialog* dialog = Start(app, std::string());
  ASSERT_TRUE(app.SaveFile("批次_2026.xlsx", "").ok());
  EXPECT_EQ(dialog->last.title, "导出 Excel");
  EXPECT_EQ(dialog->last.suggested_name, "批次_2026.xlsx");
  EXPECT_EQ(dialog->last.filter_name, "Excel 文件 (*.xlsx)");
  EXPECT_EQ(dialog->last.filter_pattern, "*.xlsx");
  EXPECT_FALSE(dialog->last.show_hidden);
  EXPECT_FALSE(dialog->last.create_folders);
  EXPECT_FALSE(dialog->last.packages_as_folders);
}

TEST_F(SaveFileTest, TruncatesAnExistingFile) {
  fs::path target = dir_ / "old.xlsx";
  std::ofstream(target) << "a much longer previous content";
  App app("http://127.0.0.1:1", dir_.string());
  Start(app, target.string());
  ASSERT_TRUE(app.SaveFile("old.xlsx", "QUI=").ok());
  EXPECT_EQ(Read(target), "AB");
}

TEST_F(SaveFileTest, AsksBeforeReplacingAFileTheDialogDidNotConfirm) {
  const fs::path existing = dir_ / "report.xlsx";
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    std::ofstream(existing, std::ios::trunc) << "keep me";
    App app("http://127.0.0.1:1", dir_.string());
    FakeDialog* dialog = Start(app, (dir_ / "report").string());
    dialog->replace = replace;
    Result<std::string> r = app.SaveFile("report.xlsx", "QUI=");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(dialog->confirm_asked, std::vector<std::string>{existing.string()});
    EXPECT_EQ(*r, replace ? existing.string() : "");
    EXPECT_EQ(Read(existing), replace ? "AB" : "keep me");
  }

  // A path the dialog chose as it is was confirmed by the dialog itself.
  App app("http://127.0.0.1:1", dir_.string());
  FakeDialog* dialog = Start(app, existing.string());
  ASSERT_TRUE(app.SaveFile("report.xlsx", "QQ==").ok());
  EXPECT_TRUE(dialog->confirm_asked.empty());
  EXPECT_EQ(Read(existing), "A");
}

TEST_F(SaveFileTest, BadBase64FailsBeforeAnyDialog) {
  App app("http://127.0.0.1:1", dir_.string());
  FakeDialog* dialog = Start(app, (dir_ / "x.xlsx").string());
  for (const char* bad : {"QQ", "QQ==\n", "not base64!", "QQ==QQ=="}) {
    Result<std::string> r = app.SaveFile("x.xlsx", bad);
    EXPECT_FALSE(r.ok()) << bad;
    EXPECT_FALSE(r.message().empty());
  }
  EXPECT_EQ(dialog->calls, 0);
  EXPECT_FALSE(fs::exists(dir_ / "x.xlsx"));
}

TEST_F(SaveFileTest, NothingIsWrittenWithoutWindowOrOnCancel) {
  App before_start("http://127.0.0.1:1", dir_.string());
  auto unused = std::make_unique<FakeDialog>((dir_ / "x.xlsx").string());
  FakeDialog* not_called = unused.get();
  before_start.set_save_dialog(std::move(unused));
  Result<std::string> r = before_start.SaveFile("x.xlsx", "QQ==");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "");
  EXPECT_EQ(not_called->calls, 0);

  App cancelled("http://127.0.0.1:1", dir_.string());
  FakeDialog* dialog = Start(cancelled, std::string());
  r = cancelled.SaveFile("x.xlsx", "QQ==");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "");
  EXPECT_EQ(dialog->calls, 1);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SaveFileTest, DialogAndWriteErrorsAreReturned) {
  App failing_dialog("http://127.0.0.1:1", dir_.string());
  Start(failing_dialog, Status::Error("dialog broke"));
  Result<std::string> r = failing_dialog.SaveFile("x.xlsx", "QQ==");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "dialog broke");

  App no_folder("http://127.0.0.1:1", dir_.string());
  Start(no_folder, (dir_ / "missing" / "x.xlsx").string());
  r = no_folder.SaveFile("x.xlsx", "QQ==");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.message().find("missing"), std::string::npos) << r.message();
}

}  // namespace
}  // namespace tidemarsh::shell
