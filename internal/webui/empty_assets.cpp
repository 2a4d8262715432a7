#include "internal/webui/assets.h"

namespace tidemarsh::webui {

// Builds without the web UI embed no files.
const Asset* FindAsset(std::string_view) { return nullptr; }

}  // namespace tidemarsh::webui
