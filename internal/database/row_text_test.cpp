#include "internal/database/row_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "internal/database/typed_rows.h"

namespace tidemarsh::db {
namespace {

// What the JSON library writes for the wire.
std::string LibraryText(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Written(std::string_view text) {
  std::string out = "x";  // appends, never overwrites
  AppendJsonString(out, text);
  return out.substr(1);
}

TEST(RowText, StringsAreWrittenAsTheLibraryWritesThem) {
  using namespace std::string_literals;
  const std::string cases[] = {
      "",
      "plain ascii",
      "塘口 A-01 草鱼",
      "\"quoted\" and \\back\\slash/",
      "\b\t\n\f\r"s,
      "\0\x01\x1f\x7f nul and other controls"s,
      "🐟 four bytes, U+10FFFF: \xf4\x8f\xbf\xbf",
      "U+FFFD itself: \xef\xbf\xbd, U+FFFF: \xef\xbf\xbf",
      // Invalid UTF-8: a stray byte, a lone continuation, a sequence cut
      // short in the middle and at the end, overlong forms, a surrogate,
      // past U+10FFFF, bytes that never occur.
      "a\xff"
      "b",
      "\x80\xbf",
      "\xe4\xb8"
      "a",
      "end cut \xe4\xb8",
      "\xf0\x9f\x90",
      "\xc0\x80 \xc1\xbf \xe0\x80\x80 \xf0\x80\x80\x80",
      "\xed\xa0\x80 \xed\x9f\xbf",
      "\xf4\x90\x80\x80 \xf5\x80 \xfe\xff",
      "\xe4\xb8\xad\xe4\n\xad",
      // Long enough that the library flushes its buffer part-way.
      std::string(700, 'x') + "\xff" + std::string(300, '"') + "中",
  };
  for (const std::string& s : cases) {
    SCOPED_TRACE(::testing::PrintToString(s));
    EXPECT_EQ(Written(s), LibraryText(Json(s)));
  }

  // Random strings over the bytes where the rules change.
  const unsigned char alphabet[] = {0x00, 0x08, 0x1f, 0x20, '"',  '\\', 'a',  0x7f, 0x80, 0x8f,
                                    0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe1,
                                    0xec, 0xed, 0xee, 0xef, 0xf0, 0xf3, 0xf4, 0xf5, 0xff};
  std::mt19937 rng(12);
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 1), length(0, 9);
  for (int i = 0; i < 20000; ++i) {
    std::string s;
    for (size_t n = length(rng); n > 0; --n) s += static_cast<char>(alphabet[pick(rng)]);
    ASSERT_EQ(Written(s), LibraryText(Json(s))) << ::testing::PrintToString(s);
  }
}

TEST(RowText, NumbersAreWrittenAsTheLibraryWritesThem) {
  const double cases[] = {0.0,
                          -0.0,
                          1.0,
                          -3.0,
                          0.1,
                          0.1 + 0.2,
                          12.5 * 4.2,
                          52.5,
                          1.0 / 3,
                          123456.789,
                          1e15,
                          1e16,
                          1e17,
                          1e21,
                          1e22,
                          1.5e300,
                          1e-4,
                          1e-5,
                          1.25e-7,
                          DBL_MAX,
                          DBL_MIN,
                          std::numeric_limits<double>::denorm_min(),
                          9007199254740993.0,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (double d : cases) {
    SCOPED_TRACE(d);
    std::string out;
    AppendJsonDouble(out, d);
    EXPECT_EQ(out, LibraryText(Json(d)));
  }
}

class RowTextOnSqlite : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
  void TearDown() override { sqlite3_close(db_); }

  // Every row of `sql` written by RowText, and serialised from RowJson.
  void ExpectSameRows(const std::string& sql) {
    SCOPED_TRACE(sql);
    Querier q(db_);
    RowText text;
    std::string written, library;
    int rows = 0;
    ASSERT_TRUE(q.Each(sql, {}, [&](const Stmt& s) {
                   text.Append(s, written);
                   library += LibraryText(RowJson(s));
                   ++rows;
                   return true;
                 }).ok());
    EXPECT_GT(rows, 0);
    EXPECT_EQ(written, library);
  }

  sqlite3* db_ = nullptr;
};

TEST_F(RowTextOnSqlite, RowsAreWrittenAsTheirSerialisedRowMaps) {
  Querier q(db_);
  ASSERT_TRUE(q.ExecScript(R"(
    CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty REAL, n INTEGER, raw BLOB, note);
    INSERT INTO t VALUES (1, '塘口 "1"' || char(10) || char(1), 12.5, -9223372036854775808,
                          X'FF00E4B8', NULL);
    INSERT INTO t VALUES (2, CAST(X'61FF62' AS TEXT), 0.1 + 0.2, 9223372036854775807,
                          X'', 7.0);
    INSERT INTO t VALUES (3, '', 9e999, 0, 'text in a blob column', '混合');
  )")
                  .ok());
  // Every storage class, a value of each class in one column, and the
  // infinity SQLite keeps for an overflowing literal.
  ExpectSameRows("SELECT * FROM t ORDER BY id");
  // A repeated name keeps its first place and its last value; names that
  // need escaping; expressions without a table.
  ExpectSameRows("SELECT id AS a, name AS b, qty AS a, n AS \"q\"\"x\\y\", note AS 名称 FROM t");
  ExpectSameRows("SELECT 1, -0.0, 1e21, 1.0 / 3, NULL, 'x' || char(127)");
}

}  // namespace
}  // namespace tidemarsh::db
