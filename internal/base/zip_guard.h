#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/base/status.h"

namespace tidemarsh {

// What a zip archive (an .xlsx workbook) may inflate to before a reader is
// given it.
struct ZipLimits {
  uint64_t max_total = uint64_t{200} << 20;  // all parts together
  uint64_t max_part = uint64_t{200} << 20;   // any one part
  // A part larger than `ratio_from` may be at most `max_ratio` times its
  // compressed size (text compresses about 10:1; a zip bomb about 1000:1).
  uint64_t ratio_from = uint64_t{1} << 20;
  uint64_t max_ratio = 100;
  size_t max_parts = 10000;
};

inline constexpr const char* kZipTooLarge = "文件解压后过大，无法导入";

// Checks a zip archive as liborcus will read it: the one end-of-directory
// record in the archive's last 64 KiB, the central directory it points to
// walked record by record, and each part's data found through its local
// header. Refused with kInvalidInput kZipTooLarge when the declared sizes
// are over the limits, or when a part's deflated data, inflated here into a
// small scratch buffer, comes out longer than its declared size (liborcus
// sizes its buffers by the declaration, so the declaration is what bounds
// it); with kInvalidInput `unreadable` when the archive's structure is
// damaged or uses what liborcus does not read (another compression method).
// Nothing is kept: memory is the scratch buffer's whatever the archive.
Status CheckZipSizes(std::string_view bytes, std::string_view unreadable,
                     const ZipLimits& limits = {});

}  // namespace tidemarsh
