#include "internal/webui/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tidemarsh::webui {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture folder is embedded by the same generator as the real UI.
TEST(WebuiAssets, EveryFixtureFileIsEmbeddedByteForByteWithItsType) {
  const fs::path dir = TM_WEBUI_FIXTURE_DIR;
  struct Case {
    std::string path;
    std::string mime;
  };
  const Case cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/index-3f9a1c.js", "text/javascript; charset=utf-8"},
      {"assets/index-3f9a1c.css", "text/css; charset=utf-8"},
      {"assets/icon.svg", "image/svg+xml; charset=utf-8"},
      {"assets/logo.png", "image/png"},
      {"assets/数据 file.json", "application/json; charset=utf-8"},
  };
  size_t on_disk = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) on_disk += e.is_regular_file();
  EXPECT_EQ(AssetCount(), on_disk);
  EXPECT_EQ(std::size(cases), on_disk) << "a fixture file has no case here";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Asset* a = FindAsset(c.path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->path, c.path);
    EXPECT_EQ(a->mime, c.mime);
    EXPECT_EQ(a->data, ReadAll(dir / fs::u8path(c.path)));
  }
}

TEST(WebuiAssets, OnlyExactFilePathsAreFound) {
  for (const char* path : {"", "/", "/index.html", "assets", "assets/", "index.htm", "INDEX.HTML",
                           "assets/../index.html", "zzz"}) {
    EXPECT_EQ(FindAsset(path), nullptr) << path;
  }
}

}  // namespace
}  // namespace tidemarsh::webui
