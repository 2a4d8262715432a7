#include "internal/base/qr_code.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>

namespace tidemarsh {
namespace {

// The 7 × 7 finder pattern whose top-left module is (x, y): a dark ring, a
// light ring, a dark 3 × 3 core.
bool FinderAt(const QrCode& q, int x, int y) {
  for (int dy = 0; dy < 7; ++dy)
    for (int dx = 0; dx < 7; ++dx) {
      const int ring = std::max(std::abs(dx - 3), std::abs(dy - 3));
      if (q.Dark(x + dx, y + dy) != (ring != 2)) return false;
    }
  return true;
}

TEST(QrCode, EncodesASymbolWithItsFinderPatterns) {
  auto q = EncodeQr("承诺达标合格证\n编号:HG2026-0001");
  ASSERT_TRUE(q.ok()) << q.message();
  // Versions grow by 4 modules from 21; level M needs more than version 1 here.
  EXPECT_GT(q->size, 21);
  EXPECT_EQ((q->size - 21) % 4, 0);
  EXPECT_TRUE(FinderAt(*q, 0, 0));
  EXPECT_TRUE(FinderAt(*q, q->size - 7, 0));
  EXPECT_TRUE(FinderAt(*q, 0, q->size - 7));
  EXPECT_FALSE(FinderAt(*q, q->size - 7, q->size - 7));

  auto longer = EncodeQr(std::string(300, 'a'));
  ASSERT_TRUE(longer.ok());
  EXPECT_GT(longer->size, q->size);
}

TEST(QrCode, PathDrawsExactlyTheDarkModules) {
  auto q = EncodeQr("HG2026-0001 0123456789abcdef");
  ASSERT_TRUE(q.ok());
  const int quiet = 4;
  std::set<std::pair<int, int>> drawn;
  const std::string d = q->SvgPath(quiet);
  const std::regex rect(R"(M(\d+) (\d+)h(\d+)v1h-(\d+)z)");
  size_t covered = 0;
  for (std::sregex_iterator it(d.begin(), d.end(), rect), end; it != end; ++it) {
    const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), n = std::stoi((*it)[3]);
    EXPECT_EQ((*it)[3], (*it)[4]);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(drawn.emplace(x + i - quiet, y - quiet).second);
    covered += it->length();
  }
  EXPECT_EQ(covered, d.size()) << "the path holds only rectangles";
  for (int y = 0; y < q->size; ++y)
    for (int x = 0; x < q->size; ++x)
      EXPECT_EQ(drawn.count({x, y}) == 1, q->Dark(x, y)) << x << "," << y;
}

TEST(QrCode, RefusesAnEmptyOrOversizedText) {
  EXPECT_EQ(EncodeQr("").kind(), ErrorKind::kInvalidInput);
  EXPECT_FALSE(EncodeQr(std::string(4000, 'x')).ok());
}

}  // namespace
}  // namespace tidemarsh
