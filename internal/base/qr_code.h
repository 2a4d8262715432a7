#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"

namespace tidemarsh {

// A QR code symbol: `size` × `size` modules, row by row, true for dark.
struct QrCode {
  int size = 0;
  std::vector<bool> dark;

  bool Dark(int x, int y) const { return dark[static_cast<size_t>(y) * size + x]; }
  // The dark modules as SVG path data in module units, offset by `quiet`
  // modules on every side (the symbol's quiet zone, 4 by the standard), so a
  // viewBox of "0 0 size+2·quiet size+2·quiet" draws the whole symbol. Each
  // run of dark modules in a row is one rectangle.
  std::string SvgPath(int quiet = 4) const;
};

// Encodes `text` as bytes (UTF-8 as given) at error correction level M, in
// the smallest version that holds it (libqrencode). An empty text or one
// beyond the largest symbol is an error.
Result<QrCode> EncodeQr(std::string_view text);

}  // namespace tidemarsh
