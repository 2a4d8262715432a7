// The size guard of zip archives, on archives made here: honest ones, bombs
// and ones whose records disagree with their data.
#include "internal/base/zip_guard.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "internal/base/sheet_reader.h"

namespace tidemarsh {
namespace {

constexpr const char* kDamaged = "已损坏";

std::string Deflate(const std::string& in) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

struct Part {
  std::string name;
  std::string content;
  uint16_t method = 8;
  int64_t declared = -1;  // the size the directory gives; -1: the true one
  bool raw = false;       // the content written as it is, whatever the method
};

struct Layout {
  int ends = 1;        // end-of-directory records written
  int count_off = 0;   // added to the end record's entry count
  uint32_t shift = 0;  // added to every local header offset
};

// A zip archive of `parts`, deflated (method 8) or stored as they are.
std::string Zip(const std::vector<Part>& parts, const Layout& layout = {}) {
  std::string out, dir;
  for (const Part& p : parts) {
    const std::string data = p.method == 8 && !p.raw ? Deflate(p.content) : p.content;
    const uint32_t size = p.declared < 0 ? static_cast<uint32_t>(p.content.size())
                                         : static_cast<uint32_t>(p.declared);
    const uint32_t crc = static_cast<uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(p.content.data()), static_cast<uInt>(p.content.size())));
    const uint32_t offset = static_cast<uint32_t>(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, 0);
    Put16(out, p.method);
    Put32(out, 0);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(data.size()));
    Put32(out, size);
    Put16(out, static_cast<uint32_t>(p.name.size()));
    Put16(out, 0);
    out += p.name + data;
    Put32(dir, 0x02014b50);
    Put16(dir, 20);
    Put16(dir, 20);
    Put16(dir, 0);
    Put16(dir, p.method);
    Put32(dir, 0);
    Put32(dir, crc);
    Put32(dir, static_cast<uint32_t>(data.size()));
    Put32(dir, size);
    Put16(dir, static_cast<uint32_t>(p.name.size()));
    Put16(dir, 0);
    Put16(dir, 0);
    Put16(dir, 0);
    Put16(dir, 0);
    Put32(dir, 0);
    Put32(dir, offset + layout.shift);
    dir += p.name;
  }
  const uint32_t dir_at = static_cast<uint32_t>(out.size());
  out += dir;
  for (int i = 0; i < layout.ends; ++i) {
    const uint32_t n = static_cast<uint32_t>(static_cast<int>(parts.size()) + layout.count_off);
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, n);
    Put16(out, n);
    Put32(out, static_cast<uint32_t>(dir.size()));
    Put32(out, dir_at);
    Put16(out, 0);
  }
  return out;
}

std::string Text(size_t n) {
  std::string s;
  while (s.size() < n) s += "<row r=\"" + std::to_string(s.size()) + "\"><c><v>7</v></c></row>";
  s.resize(n);
  return s;
}

TEST(ZipGuard, RefusesArchivesThatInflatePastTheLimits) {
  ZipLimits small;
  small.max_total = 64 << 10;
  small.max_part = 48 << 10;
  small.ratio_from = 16 << 10;
  small.max_ratio = 20;
  const std::string zeros(40 << 10, '\0');
  struct Case {
    std::string what;
    std::string zip;
    std::string message;  // "" for accepted
  };
  const std::vector<Case> cases = {
      {"parts within the limits", Zip({{"a.xml", Text(30 << 10)}, {"b.xml", Text(30 << 10), 0}}),
       ""},
      {"an empty part", Zip({{"a.xml", ""}}), ""},
      {"the parts together too large", Zip({{"a.xml", Text(40 << 10)}, {"b.xml", Text(30 << 10)}}),
       kZipTooLarge},
      {"one part too large", Zip({{"a.xml", Text(50 << 10)}}), kZipTooLarge},
      {"a stored part too large", Zip({{"a.xml", Text(50 << 10), 0}}), kZipTooLarge},
      {"compressed too well", Zip({{"a.xml", zeros}}), kZipTooLarge},
      {"a small part may compress well", Zip({{"a.xml", std::string(15 << 10, '\0')}}), ""},
      // The directory says 1 KiB (within every limit); the data says 40 KiB.
      {"more data than declared", Zip({{"a.xml", Text(40 << 10), 8, 1024}}), kZipTooLarge},
      {"less data than declared", Zip({{"a.xml", Text(1024), 8, 4096}}), ""},
      {"two end records", Zip({{"a.xml", Text(100)}}, {2, 0, 0}), kDamaged},
      {"a count the directory does not hold", Zip({{"a.xml", Text(100)}}, {1, 1, 0}), kDamaged},
      {"a part's data outside the file", Zip({{"a.xml", Text(100)}}, {1, 0, 1 << 20}), kDamaged},
      {"another compression method", Zip({{"a.xml", Text(100), 12}}), kDamaged},
      {"not deflate data", Zip({{"a.xml", std::string(200, '\xFF'), 8, 200, true}}), kDamaged},
  };
  for (const Case& c : cases) {
    Status st = CheckZipSizes(c.zip, kDamaged, small);
    EXPECT_EQ(st.ok() ? "" : st.message(), c.message) << c.what;
    if (!st.ok()) {
      EXPECT_EQ(st.kind(), ErrorKind::kInvalidInput) << c.what;
    }
  }
  // Cut anywhere, an archive is refused as damaged, never read past its end.
  const std::string whole = Zip({{"a.xml", Text(2000)}, {"b.xml", Text(100)}});
  for (size_t n = 0; n < whole.size(); n += 97) {
    Status st = CheckZipSizes(whole.substr(0, n), kDamaged, small);
    EXPECT_EQ(st.message(), kDamaged) << n;
  }
}

TEST(ZipGuard, AWorkbookBombIsRefusedBeforeItIsRead) {
  // A directory declaring 300 MiB for a sheet: the default limits refuse it
  // by the declaration, before anything is inflated.
  std::string sheet = Text(1 << 20);
  Part bomb{"xl/worksheets/sheet1.xml", sheet, 8, int64_t{300} << 20};
  const std::string zip =
      Zip({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}, bomb});
  auto read = ReadSheets(zip);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.message(), kZipTooLarge);
  // Honest about its size, a part that compresses a thousandfold is refused too.
  const std::string zeros = Zip({{"xl/worksheets/sheet1.xml", std::string(2 << 20, ' ')}});
  read = ReadSheets(zeros);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.message(), kZipTooLarge);
}

}  // namespace
}  // namespace tidemarsh
