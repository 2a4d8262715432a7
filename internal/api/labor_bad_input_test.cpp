// Every route of devices, staff, attendance and payroll answers bad input
// with a 4xx envelope and changes nothing.
#include <gtest/gtest.h>

#include "tests/testing/api_client.h"

namespace tidemarsh::api {
namespace {

using testing::Answer;
using testing::TestServer;

// Concatenates the dumped rows of the five tables into one string, so two calls can be compared
// with a plain equality check. ORDER BY id fixes the row order, as SQL promises none without it.
// For sys_log only the row count goes in, which is enough to catch a refused request that still
// added a log row.
std::string Snapshot(TestServer& t) {
  std::string out;
  for (const char* q :
       {"SELECT * FROM device ORDER BY id", "SELECT * FROM device_service ORDER BY id",
        "SELECT * FROM staff ORDER BY id", "SELECT * FROM attendance ORDER BY id",
        "SELECT * FROM payroll ORDER BY id", "SELECT COUNT(*) FROM sys_log"})
    out += t.store().Query(q)->dump();
  return out;
}

TEST(LaborBadInput, RefusedAndNothingChanges) {
  TestServer t;
  // Passed with every later request, so that a refusal comes from the input and not from a missing
  // login.
  const std::string admin = t.Login();
  // A deleted device and member, to be refused like unknown ones.
  ASSERT_EQ(t.Delete("/devices/15", admin).status, 200);
  ASSERT_EQ(t.Delete("/staffs/15", admin).status, 200);
  // Sent to every route in the table: an empty body, a cut-off object, valid JSON that is not an
  // object, a number beyond the range of a double, and a string with broken UTF-8, where 0xC3
  // needs a continuation byte and 0x28 is not one.
  const std::vector<std::string> malformed = {
      "", "{", "[1,2]", "\"text\"", "null", "{\"a\":1e400}", "{\"name\":\"\xc3\x28\"}"};
  // These fragments hold valid fields without the braces, so a case can append one bad field: "{"
  // + device + R"(,"pond_id":1.5})" gives a body whose only fault is pond_id.
  const std::string device = R"("name":"泵","type":"水泵")";
  const std::string service = R"("service_type":"保养","service_date":"2026-03-01")";
  const std::string staff = R"("name":"王强")";
  const std::string attend = R"("staff_id":1,"month":"2026-03")";
  struct Route {
    const char* method;
    std::string path;
    // Bodies for this route alone, added to the malformed ones. Where the path holds a bad id,
    // such as /devices/15 or /devices/abc, the body is valid, so the id is the only reason left to
    // refuse it.
    std::vector<std::string> wrong;
  } routes[] = {
      {"POST",
       "/devices",
       {"{" + device + R"(,"pond_id":1.5})", "{" + device + R"(,"service_cycle":1e308})",
        "{" + device + R"(,"service_cycle":99999999999999999999})",
        "{" + device + R"(,"run_hours":"12"})", "{" + device + R"(,"status":1})",
        R"({"name":["泵"],"type":"水泵"})", "{" + device + R"(,"start_date":"2026-04-31"})",
        "{" + device + R"(,"pond_id":9999})", "{" + device + R"(,"run_hours":1e308})"}},
      {"PUT",
       "/devices/1",
       {"{" + device + R"(,"service_cycle":-1})", "{" + device + R"(,"next_service":"tomorrow"})",
        "{" + device + R"(,"remark":{}})"}},
      {"PUT", "/devices/15", {"{" + device + "}"}},
      {"PUT", "/devices/99999999999999999999", {"{" + device + "}"}},
      {"POST",
       "/devices/1/services",
       {"{" + service + R"(,"cost":-1})", "{" + service + R"(,"cost":1e308})",
        "{" + service + R"(,"cost":"0"})", R"({"service_type":"保养","service_date":"2026-02-29"})",
        R"({"service_type":7,"service_date":"2026-03-01"})"}},
      {"POST", "/devices/15/services", {"{" + service + "}"}},
      {"POST", "/devices/abc/services", {"{" + service + "}"}},
      {"POST",
       "/staffs",
       {"{" + staff + R"(,"daily_wage":-1})", "{" + staff + R"(,"daily_wage":1e308})",
        "{" + staff + R"(,"pond_ids":[1e308]})", "{" + staff + R"(,"pond_ids":[1.5]})",
        "{" + staff + R"(,"pond_ids":[9999]})", "{" + staff + R"(,"status":1.5})",
        "{" + staff + R"(,"id_card":440301199001011234})",
        "{" + staff + R"(,"entry_date":"2026-1-1"})", R"({"name":""})"}},
      {"PUT",
       "/staffs/1",
       {"{" + staff + R"(,"daily_wage":-10})", "{" + staff + R"(,"pond_ids":{}})",
        "{" + staff + R"(,"status":"1"})"}},
      {"PUT", "/staffs/15", {"{" + staff + "}"}},
      {"PUT", "/staffs/-1", {"{" + staff + "}"}},
      {"POST",
       "/attendances",
       {"{" + attend + R"(,"days":32})", "{" + attend + R"(,"days":-1})",
        "{" + attend + R"(,"days":1e308})", "{" + attend + R"(,"overtime_days":-0.5})",
        R"({"staff_id":1.5,"month":"2026-03"})", R"({"staff_id":1,"month":"2026-3"})",
        R"({"staff_id":1,"month":"2026-00"})", R"({"staff_id":15,"month":"2026-03"})",
        R"({"staff_id":99999,"month":"2026-03"})", "{" + attend + R"(,"remark":5})"}},
      {"POST",
       "/payrolls/generate",
       {R"({"month":"2026-3"})", R"({"month":"2026-13"})", R"({"month":202603})",
        R"({"month":"2026-03","deduct":-1})", R"({"month":"2026-03","deduct":1e308})",
        R"({"month":"2026-03","deduct":"100"})"}},
  };
  // Taken after the login and the two deletes, so that whatever those wrote is part of the
  // baseline.
  const std::string before = Snapshot(t);
  for (const auto& r : routes) {
    std::vector<std::string> bodies = malformed;
    bodies.insert(bodies.end(), r.wrong.begin(), r.wrong.end());
    for (const auto& body : bodies) {
      Answer a = t.Send(r.method, r.path, body, admin);
      // EXPECT rather than ASSERT lets the loop go on after a failure, and the message names the
      // route and body that caused it.
      EXPECT_EQ(a.status, 400) << r.method << " " << r.path << " " << body << " -> " << a.raw;
      EXPECT_EQ(a.body["code"], "INVALID_INPUT") << r.method << " " << r.path << " " << body;
    }
  }
  // DELETE is sent without a body, so only the id can be refused. The twenty-digit id does not fit
  // in 64 bits, and 15 checks that a second delete is not answered as a success.
  for (const char* path : {"/devices/abc", "/devices/15", "/devices/0", "/staffs/abc", "/staffs/15",
                           "/staffs/99999999999999999999"}) {
    Answer a = t.Delete(path, admin);
    EXPECT_EQ(a.status, 400) << path;
    EXPECT_EQ(a.body["code"], "INVALID_INPUT") << path;
  }
  for (const char* path :
       {"/devices?pond_id=1.5", "/attendances?month=2026-3", "/payrolls?month=13-2026"})
    EXPECT_EQ(t.Get(path, admin).status, 400) << path;
  // One comparison covers all the requests above, so a mismatch shows that something was written
  // but not which request did it.
  EXPECT_EQ(Snapshot(t), before);
}

}  // namespace
}  // namespace tidemarsh::api
