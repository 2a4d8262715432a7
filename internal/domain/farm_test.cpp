// The farm profile and the business parameters on a real database, without HTTP.
#include "internal/domain/farm.h"

#include <gtest/gtest.h>

#include "internal/domain/certificate.h"
#include "internal/domain/config.h"
#include "internal/domain/farm_repository.h"
#include "tests/testing/temp_store.h"

namespace tidemarsh::domain {
namespace {

constexpr const char* kNow = "2031-05-06 07:08:09";

// Takes one profile through a write, four refused writes and finally a missing row.
TEST(FarmService, UpdateReadsBackAndNeverCreatesTheRow) {
  testing::TempStore t;
  db::Store& s = t.store();
  // Filled by position in the order of FarmInput's fields. The blanks around the name and the
  // contact are there to be trimmed, and the last text, the basis, is left empty to get the
  // default.
  const FarmInput in{" 东湖渔场 ", "91330000X",          "浙养殖证 001", 350.5, "王五",
                     "0571-1234",  " 张三 13900000000 ", "浙江省杭州市", ""};
  {
    auto tx = s.Begin();
    ASSERT_TRUE(UpdateFarm(*tx, in, kNow).ok());
    // Read through the same open transaction, which sees its own write before the commit.
    auto f = FarmRepository(*tx).Find();
    ASSERT_TRUE(f.ok() && f->has_value());
    EXPECT_EQ((*f)->name, "东湖渔场");  // trimmed
    EXPECT_EQ((*f)->credit_code, "91330000X");
    EXPECT_EQ((*f)->license_no, "浙养殖证 001");
    EXPECT_EQ((*f)->area, 350.5);
    EXPECT_EQ((*f)->manager, "王五");
    EXPECT_EQ((*f)->phone, "0571-1234");
    EXPECT_EQ((*f)->updated_at, kNow);
    // The certificate's texts are trimmed; an empty basis takes the first one.
    EXPECT_EQ((*f)->producer_contact, "张三 13900000000");
    EXPECT_EQ((*f)->origin, "浙江省杭州市");
    EXPECT_EQ((*f)->cert_basis, CertificateBases().front());
    EXPECT_EQ(*FarmName(*tx), "东湖渔场");
    auto row = FindFarm(*tx);
    ASSERT_TRUE(row.ok() && row->has_value());
    EXPECT_EQ((**row)["id"], 1);
    EXPECT_EQ((**row)["area"], 350.5);

    // Each profile breaks one rule and passes those checked before it. The blank name is a
    // full-width space, so Trim has to remove more than ASCII blanks; 41 and 61 characters are one
    // past the limits.
    for (auto [bad, message] :
         {std::pair{FarmInput{"　", "", "", 0, "", "", "", "", ""}, "养殖场名称不能为空"},
          std::pair{FarmInput{"场", "", "", -1, "", "", "", "", ""}, "总面积不能为负数"},
          std::pair{FarmInput{"场", "", "", 0, "", "", std::string(41, 'x'), "", ""},
                    "联系方式不能超过 40 字"},
          std::pair{FarmInput{"场", "", "", 0, "", "", "", std::string(61, 'x'), ""},
                    "产地不能超过 60 字"}}) {
      EXPECT_EQ(UpdateFarm(*tx, bad, kNow).message(), message);
    }
    // The refused updates ran in this same transaction, so the name read here shows that none of
    // them wrote its own.
    EXPECT_EQ(*FarmName(*tx), "东湖渔场");
    ASSERT_TRUE(tx->Commit().ok());
  }
  ASSERT_TRUE(s.Exec("DELETE FROM sys_farm").ok());
  auto tx = s.Begin();
  // UpdateFarm takes its input by value, so `in` still holds the valid profile from above and only
  // the missing row can cause the refusal. The reads that follow show the update did not insert
  // one.
  EXPECT_EQ(UpdateFarm(*tx, in, kNow).kind(), ErrorKind::kNotFound);
  EXPECT_FALSE(FindFarm(*tx)->has_value());
  EXPECT_EQ(*FarmName(*tx), "");
}

// Commits one good update, then checks that refused ones leave the whole table as it was.
TEST(ConfigService, UpdateIsAllOrNothingAndKeepsGroups) {
  testing::TempStore t;
  db::Store& s = t.store();
  {
    auto tx = s.Begin();
    // "abc" is accepted for pond_alarm_hours: that key's value is not held to a number, unlike the
    // keys refused below.
    ASSERT_TRUE(
        UpdateConfigs(*tx, {{"feed_coef_alert", "2.0"}, {"pond_alarm_hours", "abc"}}, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  // GROUP is an SQL keyword, so the column name must be quoted. The result is dereferenced
  // unchecked, so the key has to exist.
  auto group = [&](const char* key) {
    return *s.QueryText("SELECT \"group\" FROM sys_config WHERE key = ?", {std::string(key)});
  };
  EXPECT_EQ(group("pond_alarm_hours"), "business");  // a new key
  const std::string seeded_group = group("feed_coef_alert");
  {
    auto conn = s.Acquire();
    auto all = ListConfigs(conn);
    ASSERT_TRUE(all.ok());
    auto it = std::find_if(all->begin(), all->end(),
                           [](const ConfigEntry& e) { return e.key == "feed_coef_alert"; });
    ASSERT_NE(it, all->end());
    EXPECT_EQ(it->value, "2.0");
    EXPECT_TRUE(std::is_sorted(all->begin(), all->end(),
                               [](const auto& a, const auto& b) { return a.key < b.key; }));
  }
  // Ordered by key so that the two dumps can be compared as plain text.
  const std::string before = s.Query("SELECT * FROM sys_config ORDER BY key")->dump();
  for (const std::vector<ConfigEntry>& bad : std::vector<std::vector<ConfigEntry>>{
           {{"feed_coef_alert", "0"}},
           {{"feed_coef_alert", " 1.8"}},
           {{"feed_coef_alert", "1e3"}},
           {{"backup_keep", "2.5"}},
           {{"withdraw_default_days", "0"}},
           {{"", "1"}},
           // A good key first: the later bad one keeps it from being written.
           {{"utility_per_mu_month", "99"}, {"backup_keep", "x"}},
       }) {
    auto tx = s.Begin();
    // The bad entry is the last one in each list, so back() names the key at fault when the check
    // fails.
    EXPECT_EQ(UpdateConfigs(*tx, bad, kNow).message(), "参数格式不正确") << bad.back().key;
  }
  EXPECT_EQ(s.Query("SELECT * FROM sys_config ORDER BY key")->dump(), before);
  EXPECT_EQ(group("feed_coef_alert"), seeded_group);
  // A number may start with its decimal point, and a key without a rule takes text with blanks
  // around it, while " 1.8" is refused above for a key that has one.
  EXPECT_TRUE(NormalizeConfigs({{"feed_coef_alert", ".5"}, {"any", " text "}}).ok());
}

// Changing feed_coef_alert rewrites the status of feedings already stored, and changing another
// key does not.
TEST(ConfigService, ANewFeedCoefficientAlertJudgesTheFeedingsAgain) {
  testing::TempStore t;
  db::Store& s = t.store();
  // Emptied first, so that ids 1 to 4 are free and the dumps hold just the rows inserted here.
  ASSERT_TRUE(s.Exec("DELETE FROM feed_log").ok());
  // Two batch feedings at 1.5 and 2.0 judged against 1.8; one without a
  // batch and a deleted one are not judged.
  ASSERT_TRUE(s.Exec("INSERT INTO feed_log(id, log_date, pond_id, batch_id, feed_name, qty, "
                     "feed_coef, status, is_deleted) VALUES "
                     "(1, '2031-05-01', 1, 1, '料', 10, 1.5, '正常', 0), "
                     "(2, '2031-05-01', 1, 1, '料', 10, 2.0, '饵料系数偏高', 0), "
                     "(3, '2031-05-01', 1, NULL, '料', 10, 0, '正常', 0), "
                     "(4, '2031-05-01', 1, 1, '料', 10, 1.5, '正常', 1)")
                  .ok());
  auto statuses = [&] { return s.Query("SELECT status FROM feed_log ORDER BY id")->dump(); };
  // A coefficient must exceed the alert to be high: 1.2 flags both 1.5 and 2.0, 2.0 flags neither
  // since 2.0 is not above itself, and 1.8 flags 2.0 alone. Row 4 stays normal even at 1.2, being
  // deleted.
  struct Case {
    const char* alert;
    const char* want;
  } cases[] = {
      {"1.2",
       R"([{"status":"饵料系数偏高"},{"status":"饵料系数偏高"},{"status":"正常"},{"status":"正常"}])"},
      {"2.0", R"([{"status":"正常"},{"status":"正常"},{"status":"正常"},{"status":"正常"}])"},
      {"1.8",
       R"([{"status":"正常"},{"status":"饵料系数偏高"},{"status":"正常"},{"status":"正常"}])"},
  };
  // The cases share the rows and their order matters: each starts from the statuses the previous
  // one left, so flags are seen both set and cleared.
  for (const Case& c : cases) {
    auto tx = s.Begin();
    ASSERT_TRUE(UpdateConfigs(*tx, {{"feed_coef_alert", c.alert}}, kNow).ok());
    ASSERT_TRUE(tx->Commit().ok());
    EXPECT_EQ(statuses(), c.want) << c.alert;
  }
  // Another parameter leaves the statuses alone.
  ASSERT_TRUE(s.Exec("UPDATE feed_log SET status = '正常' WHERE id = 2").ok());
  auto tx = s.Begin();
  ASSERT_TRUE(UpdateConfigs(*tx, {{"backup_keep", "9"}}, kNow).ok());
  ASSERT_TRUE(tx->Commit().ok());
  // The alert is still 1.8 and row 2 has 2.0, so judging it again would have flagged it; the
  // status set by hand survives only because no judging took place.
  EXPECT_EQ(*s.QueryText("SELECT status FROM feed_log WHERE id = 2"), "正常");
}

}  // namespace
}  // namespace tidemarsh::domain
