#pragma once

#include <cstddef>
#include <string_view>

namespace tidemarsh::webui {

// One compiled-in file of the web UI (the build output frontend/dist).
struct Asset {
  std::string_view path;  // below dist, without a leading slash: "index.html", "assets/x.js"
  std::string_view data;
  std::string_view mime;  // content type, with charset for text files
};

// Looks up a compiled-in UI file by its path below dist ("" and "/" are not
// paths; callers map them to "index.html"). Returns nullptr when absent.
const Asset* FindAsset(std::string_view path);

// How many files are compiled in; 0 in a build without the UI.
std::size_t AssetCount();

}  // namespace tidemarsh::webui
