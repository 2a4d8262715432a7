// Water and feed warnings through the API: a degree-day medication holding a
// sale until the pond's temperatures reach it, the trend and plan reads and
// the feeding-rate table's refusals.
#include <gtest/gtest.h>

#include "internal/api/sales_test_fixture.h"

namespace tidemarsh::api {
namespace {

using namespace sales_testing;  // NOLINT

// Drives the medication, sales, water and feeding endpoints with JSON requests and checks status
// codes and answers. SetUp logs in as admin and creates the pond, batch and customer whose ids
// Sell and Temperature put into their requests, so a test names little more than dates and
// degrees. One test takes a medication from refused figures through blocked sales to an accepted
// one; the other sends bad input and a worker's token to the trend, plan and rate endpoints. gtest
// builds a new fixture, server included, for each TEST_F, and SetUp must log in before it adds the
// customer.
class WarningsApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_ = t_.Login();
    pond_ = AddPond(t_, "度日塘");
    batch_ = AddBatch(t_, pond_, "草鱼", 1000);
    customer_ = AddCustomer(t_, admin_, "鑫源水产");
  }
  // Hands the answer back unchecked, since callers expect a refusal on some dates and 200 on
  // others.
  Answer Sell(const std::string& date) {
    return t_.Post("/harvests", Order(pond_, customer_, 100, 10, date).dump(), admin_);
  }
  void Temperature(const std::string& time, double temp) {
    Answer a = t_.Post(
        "/waters",
        Json{{"log_time", time}, {"pond_id", pond_}, {"temp", temp}, {"ph", 7.2}, {"do", 6}}.dump(),
        admin_);
    // A failed ASSERT leaves only this helper: the test is marked as failed, but its caller runs
    // on without the reading.
    ASSERT_EQ(a.status, 200) << a.raw;
  }

  TestServer t_;
  std::string admin_;
  int64_t pond_ = 0, batch_ = 0, customer_ = 0;
};

TEST_F(WarningsApiTest, ADegreeDayMedicationHoldsTheSaleUntilTheWaterIsWarmEnough) {
  Answer cs = t_.Post("/diseases", Json{{"pond_id", pond_}, {"symptom", "烂鳃"}}.dump(), admin_);
  ASSERT_EQ(cs.status, 200) << cs.raw;
  // The newest row is the case just posted, as nothing else adds one between the post and this
  // query.
  const int64_t case_id = Count(t_, "SELECT MAX(id) FROM disease");
  const std::string base = "/diseases/" + std::to_string(case_id);
  Json med{{"drug_name", "敌百虫"},      {"no_stock", true},
           {"start_date", "2026-03-01"}, {"days", 1},
           {"withdraw_days", 3},         {"withdraw_degree_days", 100}};
  // Refused figures first.
  for (const Json& bad :
       {Json{{"withdraw_degree_days", -1}}, Json{{"withdraw_degree_days", 1e7}}}) {
    Json body = med;
    // Overwrites one key in a copy of the good medication, so the refusal can only come from that
    // figure.
    body.update(bad);
    Answer a = t_.Post(base + "/medications", body.dump(), admin_);
    EXPECT_EQ(a.status, 400) << a.raw;
  }
  Answer m = t_.Post(base + "/medications", med.dump(), admin_);
  ASSERT_EQ(m.status, 200) << m.raw;
  EXPECT_EQ(m.body["data"]["withdraw_until"], "2026-03-04");  // the days' end, as stored

  const std::string preview =
      base + "/withdrawal?start_date=2026-03-01&days=1&withdraw_days=3&withdraw_degree_days=100";
  // No temperature in the pond: no day is free, and the pages say why.
  Answer p = t_.Get(preview, admin_);
  ASSERT_EQ(p.status, 200) << p.raw;
  EXPECT_TRUE(p.body["data"]["until"].is_null());
  EXPECT_EQ(p.body["data"]["degree_days"]["no_readings"], true);
  // The first day is the days' end, the second months later: without readings, time alone does not
  // free the pond.
  for (const char* day : {"2026-03-04", "2026-06-01"}) {
    Answer a = Sell(day);
    EXPECT_EQ(a.status, 400) << a.raw;
    EXPECT_EQ(a.body["code"], "WITHDRAW_PERIOD") << day;
  }

  // 25 °C from the 2nd: 100 degree-days on the 5th, after the days' end.
  for (const char* day : {"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05"})
    Temperature(std::string(day) + " 07:30:00", 25);
  // The same preview as before the readings: 25, 50, 75, then 100 on the 5th. The limit is met
  // exactly, and the later of the 4th (by days) and the 5th (by degrees) counts.
  p = t_.Get(preview, admin_);
  EXPECT_EQ(p.body["data"]["until"], "2026-03-05") << p.raw;
  EXPECT_EQ(p.body["data"]["note"], "按水温累计 100/100 度日，2026-03-05 期满");
  // On the 4th the three days have passed, but only 75 of 100 degree-days.
  Answer early = Sell("2026-03-04");
  EXPECT_EQ(early.body["code"], "WITHDRAW_PERIOD") << early.raw;
  EXPECT_EQ(early.message(),
            "该塘口处于休药期，2026-03-05 起方可出鱼销售（按水温累计 100/100 度日，2026-03-05 "
            "期满）");
  // The end date itself is already a free day.
  EXPECT_EQ(Sell("2026-03-05").status, 200);

  Answer list = t_.Get("/medications?disease_id=" + std::to_string(case_id), admin_);
  ASSERT_EQ(list.status, 200) << list.raw;
  const Json& row = list.body["data"]["list"][0];
  EXPECT_EQ(row["withdraw_degree_days"], 100);
  // The list gives the end worked out from the readings, the 5th, where the post answered
  // withdraw_until with the 4th.
  EXPECT_EQ(row["withdraw_end"], "2026-03-05");
  EXPECT_EQ(row["withdraw_note"], "按水温累计 100/100 度日，2026-03-05 期满");

  Answer bad = t_.Get(base + "/withdrawal?start_date=2026-03-01&days=x", admin_);
  EXPECT_EQ(bad.status, 400) << bad.raw;
}

TEST_F(WarningsApiTest, TrendPlanAndRatesCheckTheirInput) {
  Temperature("2026-03-02 07:30:00", 26);
  const std::string id = std::to_string(pond_);
  Answer trend =
      t_.Get("/waters/trend?pond_id=" + id + "&date_from=2026-03-01&date_to=2026-03-31", admin_);
  ASSERT_EQ(trend.status, 200) << trend.raw;
  EXPECT_EQ(trend.body["data"]["series"]["temp"].size(), 1u);
  // A pond that is no number, a range that runs backwards, and a date without its leading zeros.
  for (const std::string& q : std::vector<std::string>{
           "pond_id=abc", "pond_id=" + id + "&date_from=2026-03-09&date_to=2026-03-01",
           "pond_id=" + id + "&date_from=2026-3-1"}) {
    Answer a = t_.Get("/waters/trend?" + q, admin_);
    EXPECT_EQ(a.status, 400) << q << " " << a.raw;
  }
  // A worker sees the trend of his own ponds only.
  const std::string worker = t_.LoginAs("worker", "[" + id + "]");
  EXPECT_EQ(t_.Get("/waters/trend?pond_id=" + id, worker).status, 200);
  EXPECT_EQ(t_.Get("/waters/trend?pond_id=1", worker).status, 403);

  Answer plan = t_.Get("/feeds/plan?date=2026-03-02", admin_);
  ASSERT_EQ(plan.status, 200) << plan.raw;
  // If the batch were missing from the plan, mine would stay null and its ration would read as
  // null too; the check of the note is what shows that the row was found.
  Json mine;
  for (const Json& l : plan.body["data"]["list"])
    if (l["batch_id"] == batch_) mine = l;
  // The batch has no average weight: no rate can be chosen for its size.
  EXPECT_TRUE(mine["ration"].is_null()) << plan.raw;
  EXPECT_EQ(mine["note"], "无平均体重");
  // Well formed, but no day of the calendar.
  EXPECT_EQ(t_.Get("/feeds/plan?date=2026-02-30", admin_).status, 400);

  // A list that is no array, a row with nothing but its species, and a row with a rate of 99.
  for (const char* body : {R"({"list": 3})", R"({"list": [{"species": "草鱼"}]})",
                           R"({"list": [{"species": "草鱼", "temp_min": 0, "temp_max": 10,
                               "weight_min": 0, "weight_max": 10, "rate": 99}]})"}) {
    Answer a = t_.Put("/feed-rates", body, admin_);
    EXPECT_EQ(a.status, 400) << body << " " << a.raw;
  }
  Answer rates = t_.Get("/feed-rates", admin_);
  EXPECT_EQ(rates.body["data"]["list"].size(), 75u);  // untouched by the refusals
  EXPECT_EQ(t_.Put("/feed-rates", R"({"list": []})", worker).status, 403);
}

}  // namespace
}  // namespace tidemarsh::api
