#include "tests/testing/zip_reader.h"

#include <zlib.h>

#include <cstdint>

namespace tidemarsh::testing {

namespace {
uint32_t U16(std::string_view b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}
uint32_t U32(std::string_view b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

std::optional<std::string> Inflate(std::string_view data, size_t size) {
  std::string out(size, '\0');
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (rc != Z_STREAM_END || z.total_out != size) return std::nullopt;
  return out;
}
}  // namespace

std::optional<std::map<std::string, std::string>> ReadZip(std::string_view b) {
  if (b.size() < 22) return std::nullopt;
  size_t eocd = b.size() - 22;
  while (U32(b, eocd) != 0x06054b50) {
    if (eocd == 0) return std::nullopt;
    --eocd;
  }
  const uint32_t count = U16(b, eocd + 10);
  size_t at = U32(b, eocd + 16);
  std::map<std::string, std::string> out;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 46 > b.size() || U32(b, at) != 0x02014b50) return std::nullopt;
    const uint32_t method = U16(b, at + 10), csize = U32(b, at + 20), usize = U32(b, at + 24);
    const uint32_t nlen = U16(b, at + 28), elen = U16(b, at + 30), clen = U16(b, at + 32);
    const size_t local = U32(b, at + 42);
    std::string name(b.substr(at + 46, nlen));
    if (local + 30 > b.size()) return std::nullopt;
    const size_t data = local + 30 + U16(b, local + 26) + U16(b, local + 28);
    if (data + csize > b.size()) return std::nullopt;
    std::string_view raw = b.substr(data, csize);
    if (method == 0) {
      out[name] = std::string(raw);
    } else if (method == 8) {
      auto inflated = Inflate(raw, usize);
      if (!inflated) return std::nullopt;
      out[name] = std::move(*inflated);
    } else {
      return std::nullopt;
    }
    at += 46 + nlen + elen + clen;
  }
  return out;
}

}  // namespace tidemarsh::testing
