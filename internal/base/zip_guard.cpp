#include "internal/base/zip_guard.h"

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tidemarsh {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEntrySize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxComment = 0xFFFF;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

// Little-endian fields at `at`; the caller has checked the bounds.
uint16_t U16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               static_cast<unsigned char>(b[at + 1]) << 8);
}
uint32_t U32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(U16(b, at)) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}

bool Fits(std::string_view b, uint64_t at, uint64_t n) {
  return at <= b.size() && n <= b.size() - at;
}

// The one end-of-directory record: npos when there is none, or more than one
// (a reader could then take another than this check did).
size_t FindEnd(std::string_view b) {
  if (b.size() < kEndSize) return std::string_view::npos;
  const size_t from = b.size() > kEndSize + kMaxComment ? b.size() - kEndSize - kMaxComment : 0;
  size_t found = std::string_view::npos;
  for (size_t at = b.size() - 4 + 1; at-- > from;) {
    if (U32(b, at) != kEndSignature) continue;
    if (found != std::string_view::npos) return std::string_view::npos;
    found = at;
  }
  return found;
}

struct Part {
  uint16_t method = 0;
  uint64_t compressed = 0;
  uint64_t size = 0;
  uint64_t local = 0;  // offset of its local header
};

// Inflates `data` into a scratch buffer, counting what comes out; false when
// it is more than `declared` (it stops there) or the data is not deflate.
enum class Inflated { kFits, kLonger, kDamaged };
Inflated InflateCounting(std::string_view data, uint64_t declared) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Inflated::kDamaged;
  unsigned char scratch[64 * 1024];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  uint64_t out = 0;
  Inflated result = Inflated::kFits;
  for (;;) {
    z.next_out = scratch;
    z.avail_out = sizeof scratch;
    const int rc = inflate(&z, Z_NO_FLUSH);
    out += sizeof scratch - z.avail_out;
    if (out > declared) {
      result = Inflated::kLonger;
      break;
    }
    if (rc == Z_STREAM_END) break;
    // Out of input, or no progress possible: a short stream reads as what
    // it holds, as the reader's single inflate does.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;
    if (rc != Z_OK) {
      result = Inflated::kDamaged;
      break;
    }
  }
  inflateEnd(&z);
  return result;
}

}  // namespace

Status CheckZipSizes(std::string_view b, std::string_view unreadable, const ZipLimits& limits) {
  const Status damaged = Status::InvalidInput(std::string(unreadable));
  const Status too_large = Status::InvalidInput(kZipTooLarge);
  const size_t end = FindEnd(b);
  if (end == std::string_view::npos || !Fits(b, end, kEndSize)) return damaged;
  const uint16_t disk_entries = U16(b, end + 8);
  const uint16_t total_entries = U16(b, end + 10);

  // The directory walked as the reader walks it: record after record for as
  // long as the signature follows; its count must agree with the end record's,
  // so a reader that counts instead sees the same records.
  std::vector<Part> parts;
  uint64_t at = U32(b, end + 16);
  while (Fits(b, at, 4) && U32(b, at) == kEntrySignature) {
    if (!Fits(b, at, kEntrySize)) return damaged;
    if (parts.size() >= limits.max_parts) return too_large;
    Part p;
    p.method = U16(b, at + 10);
    p.compressed = U32(b, at + 20);
    p.size = U32(b, at + 24);
    p.local = U32(b, at + 42);
    at += kEntrySize + uint64_t{U16(b, at + 28)} + U16(b, at + 30) + U16(b, at + 32);
    parts.push_back(p);
  }
  if (parts.empty() || parts.size() != total_entries || parts.size() != disk_entries)
    return damaged;

  uint64_t total = 0;
  for (const Part& p : parts) {
    if (p.method != kStored && p.method != kDeflated) return damaged;
    if (p.compressed > b.size()) return damaged;
    // A stored part is read as its compressed bytes, which the file holds.
    const uint64_t size = p.method == kStored ? p.compressed : p.size;
    if (size > limits.max_part) return too_large;
    total += size;
    if (total > limits.max_total) return too_large;
    if (p.method == kDeflated && size > limits.ratio_from &&
        size > limits.max_ratio * std::max<uint64_t>(p.compressed, 1))
      return too_large;
  }

  // The data after each local header, inflated to check the declaration.
  for (const Part& p : parts) {
    if (p.method != kDeflated) continue;
    if (!Fits(b, p.local, kLocalSize)) return damaged;
    const uint64_t data = p.local + kLocalSize + U16(b, p.local + 26) + U16(b, p.local + 28);
    if (!Fits(b, data, p.compressed)) return damaged;
    switch (InflateCounting(b.substr(data, p.compressed), p.size)) {
      case Inflated::kFits:
        break;
      case Inflated::kLonger:
        return too_large;
      case Inflated::kDamaged:
        return damaged;
    }
  }
  return Status::OK();
}

}  // namespace tidemarsh
