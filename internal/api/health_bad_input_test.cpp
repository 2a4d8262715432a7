// Every water, disease and medication route answers bad input with a 4xx
// envelope and changes nothing.
#include <gtest/gtest.h>

#include "internal/api/health_fixture.h"

namespace tidemarsh::api {
namespace {

using HealthBadInput = HealthApi;

// Valid requests come first and must answer 200, so a later refusal can be put down to what its
// case spoils. The bad bodies, ids and queries then run between two Snapshot calls that must be
// equal. An id that matches no row is expected to give 400 too, just like a malformed one.
TEST_F(HealthBadInput, RefusedAndNothingChanges) {
  const int64_t pond = AddPond("一号");
  AddBatch("BX-001", pond, "草鱼");
  // With 5 in stock, the medication case below with qty 6 asks for one more than there is.
  AddStock("敌百虫", 5, 30);
  ASSERT_EQ(srv_.Post("/waters",
                      R"({"log_time":"2025-03-08 08:00:00","pond_id":)" + std::to_string(pond) +
                          R"(,"ph":7})",
                      admin_)
                .status,
            200);
  const std::string water = std::to_string(Int("SELECT MAX(id) FROM water_log"));
  ASSERT_EQ(srv_.Post("/diseases",
                      R"({"pond_id":)" + std::to_string(pond) + R"(,"symptom":"烂鳃"})", admin_)
                .status,
            200);
  const std::string live_case = std::to_string(Int("SELECT MAX(id) FROM disease"));
  // Written directly to get a case that is still a row but marked deleted. live_case has to be
  // read before this, because MAX(id) is then taken again for the newer row.
  Exec(
      "INSERT INTO disease(disease_no, pond_id, symptom, is_deleted) VALUES ('D-1999-001', ?, 'x', "
      "1)",
      {pond});
  const std::string deleted_case = std::to_string(Int("SELECT MAX(id) FROM disease"));

  // These go to every route in the table. 1e400 is past the largest double, about 1.8e308, and the
  // last body is not UTF-8: \xc3 opens a two-byte sequence that \x28 cannot continue.
  const std::vector<std::string> malformed = {
      "", "{", "[1,2]", "\"text\"", "null", "{\"ph\":1e400}", "{\"remark\":\"\xc3\x28\"}"};
  const std::string p = std::to_string(pond);
  // The fields are kept without braces so that a case can add its one bad field and close the
  // object.
  const std::string w = R"("log_time":"2025-03-08 08:00:00","pond_id":)" + p;
  const std::string d = R"("pond_id":)" + p + R"(,"symptom":"烂鳃")";
  const std::string m = R"("drug_name":"敌百虫","start_date":"2025-03-01")";
  struct Route {
    const char* method;
    std::string path;
    // 1e308 still fits a double, so a range check has to refuse it, while 99999999999999999999 is
    // past the int64_t limit of about 9.2e18. Where the path names a missing or deleted row, the
    // body has no bad field, so the id is what is refused.
    std::vector<std::string> bad;
  } routes[] = {
      {"POST",
       "/waters",
       {"{" + w + R"(,"ph":"7"})", "{" + w + R"(,"ph":1e308})", "{" + w + R"(,"do":1e308})",
        "{" + w + R"(,"temp":-1e308})", "{" + w + R"(,"transparency":-1})",
        R"({"log_time":"2025-03-08 08:00:00","pond_id":1.5})",
        R"({"log_time":"2025-03-08 08:00:00","pond_id":"1"})",
        R"({"log_time":"2025-03-08 08:00:00","pond_id":99999999999999999999})",
        R"({"log_time":"2025-03-08 08:00:00","pond_id":999999})",
        R"({"log_time":20250308,"pond_id":)" + p + "}", "{" + w + R"(,"operator":["a"]})"}},
      {"PUT",
       "/waters/" + water,
       {"{" + w + R"(,"ph":14.5})", "{" + w + R"(,"nh3":-0.1})", "{" + w + R"(,"remark":7})",
        R"({"log_time":"2025-03-08","pond_id":)" + p + "}"}},
      {"PUT", "/waters/999999", {"{" + w + "}"}},
      {"POST",
       "/diseases",
       {"{" + d + R"(,"deaths":1.5})", "{" + d + R"(,"deaths":1e308})",
        "{" + d + R"(,"batch_id":"1"})", "{" + d + R"(,"batch_id":999999})",
        "{" + d + R"(,"found_time":"2025-13-01 00:00:00"})", "{" + d + R"(,"deaths":-5})",
        R"({"pond_id":)" + p + R"(,"symptom":{}})", R"({"pond_id":999999,"symptom":"x"})"}},
      {"PUT",
       "/diseases/" + live_case,
       {R"({"symptom":"x","found_time":"2025-03-01 00:00:00","deaths":0.5})",
        R"({"symptom":"x","found_time":"yesterday"})",
        R"({"symptom":"","found_time":"2025-03-01 00:00:00"})"}},
      {"PUT",
       "/diseases/" + deleted_case,
       {R"({"symptom":"x","found_time":"2025-03-01 00:00:00"})"}},
      {"POST",
       "/diseases/" + live_case + "/medications",
       {"{" + m + R"(,"qty":"1"})", "{" + m + R"(,"qty":1e308})", "{" + m + R"(,"days":2.5})",
        "{" + m + R"(,"withdraw_days":1e30})", "{" + m + R"(,"qty":6})",
        R"({"drug_name":"敌百虫","start_date":"20250301"})",
        R"({"drug_name":3,"start_date":"2025-03-01"})"}},
      {"POST", "/diseases/" + deleted_case + "/medications", {"{" + m + R"(,"qty":1})"}},
      {"POST", "/diseases/abc/medications", {"{" + m + R"(,"qty":1})"}},
  };
  const std::string before = Snapshot();
  for (const auto& r : routes) {
    std::vector<std::string> bodies = malformed;
    bodies.insert(bodies.end(), r.bad.begin(), r.bad.end());
    for (const auto& body : bodies) {
      Answer a = srv_.Send(r.method, r.path, body, admin_);
      EXPECT_EQ(a.status, 400) << r.method << " " << r.path << " " << body << " -> " << a.raw;
      // is_object is tested first, so "code" is looked up only in an object.
      EXPECT_TRUE(a.body.is_object() && a.body["code"].is_string() && !a.message().empty())
          << r.method << " " << r.path << " " << body << " -> " << a.raw;
    }
  }
  for (const std::string& path :
       {"/waters/" + std::string("abc"), std::string("/waters/-1"),
        std::string("/diseases/99999999999999999999"), "/diseases/" + deleted_case}) {
    Answer a = srv_.Delete(path, admin_);
    EXPECT_EQ(a.status, 400) << path << " " << a.raw;
  }
  // 1.5 and 1e3 are numbers but not plain integers, and %FF decodes to a byte that UTF-8 text
  // cannot contain.
  for (const char* q : {"/waters?date_from=x", "/waters?pond_id=1.5", "/diseases?pond_id=%FF",
                        "/medications?disease_id=1e3"}) {
    Answer a = srv_.Get(q, admin_);
    EXPECT_EQ(a.status, 400) << q << " " << a.raw;
  }
  // One comparison covers all three loops, so a failure here does not tell which request wrote.
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace tidemarsh::api
