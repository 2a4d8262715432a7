#include "internal/base/qr_code.h"

#include <qrencode.h>

#include <memory>

namespace tidemarsh {

std::string QrCode::SvgPath(int quiet) const {
  std::string d;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size;) {
      if (!Dark(x, y)) {
        ++x;
        continue;
      }
      int run = 1;
      while (x + run < size && Dark(x + run, y)) ++run;
      d += "M" + std::to_string(x + quiet) + " " + std::to_string(y + quiet) + "h" +
           std::to_string(run) + "v1h-" + std::to_string(run) + "z";
      x += run;
    }
  }
  return d;
}

Result<QrCode> EncodeQr(std::string_view text) {
  if (text.empty()) return Status::InvalidInput("二维码内容为空");
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
      QRcode_free);
  if (!code) return Status::Error("二维码生成失败");
  QrCode out;
  out.size = code->width;
  out.dark.resize(static_cast<size_t>(out.size) * out.size);
  // Bit 0 of each byte is the module's colour; the other bits describe its role.
  for (size_t i = 0; i < out.dark.size(); ++i) out.dark[i] = (code->data[i] & 1) != 0;
  return out;
}

}  // namespace tidemarsh
