#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/store.h"
#include "internal/domain/data_import.h"

namespace tidemarsh::api {

// Imports staged on the server while the page sends a file's rows in pieces
// (a file of many thousand rows is larger than one request may be), then
// checked and committed by a worker thread of their own so that no request
// waits for them; the page polls the progress.
//
// Each import belongs to the account that opened it and is seen by no other.
// An account has at most one: opening another drops the previous. An import
// nobody has asked about for kIdleLimit is dropped, and so is the one asked
// about longest ago when kMaxImports are open; one that is running is never
// dropped. The bounds of what one holds are kMaxImportRows rows,
// kMaxImportBytes of cell text and kMaxCellBytes a cell.
//
// A check runs every row through the create services inside a transaction
// that is rolled back; a commit makes a safety backup, runs them again in one
// transaction and commits only when no row has a problem, then writes one
// operation-log row. Only one import runs at a time; while it runs it holds
// the store's writer, so other changes wait for it (reads go on).
class ImportDesk {
 public:
  static constexpr std::chrono::minutes kIdleLimit{30};
  static constexpr size_t kMaxImports = 8;
  static constexpr size_t kMaxSheets = 16;
  static constexpr size_t kMaxColumns = 64;
  static constexpr int64_t kMaxImportBytes = 96LL << 20;
  static constexpr size_t kMaxCellBytes = 4000;
  // The largest file an account may send to be read.
  static constexpr int64_t kMaxFileBytes = 50LL << 20;

  enum class State { kStaging, kChecking, kChecked, kBackingUp, kCommitting, kDone, kFailed };

  // Who opened an import and what it may touch.
  struct Owner {
    int64_t user_id = 0;
    std::string username;
    std::string name;  // display name, the operator of what it records
    domain::PondScope scope;
  };

  // What the page shows of an import.
  struct Snapshot {
    std::string id;
    State state = State::kStaging;
    bool take_stock = true;
    std::vector<std::string> sheet_names;
    std::vector<std::string> sheet_kinds;
    std::vector<int64_t> rows;     // received, per sheet
    std::vector<int64_t> written;  // after a check: would be written; after a commit: written
    int64_t total = 0;             // rows received
    int64_t done = 0;              // rows run so far by the running check or commit
    int64_t problem_count = 0;
    bool checked_clean = false;  // the last check (or refused commit) found no problem
    std::string message;         // why it failed; or what the commit made
    std::string backup;          // the safety backup's file, once made
  };

  struct ProblemPage {
    std::vector<domain::ImportProblem> list;
    int64_t total = 0;  // problems listed
  };

  explicit ImportDesk(db::Store& store);
  // Stops a running import (its transaction rolls back) and the worker.
  ~ImportDesk();
  ImportDesk(const ImportDesk&) = delete;
  ImportDesk& operator=(const ImportDesk&) = delete;

  // A new import of these sheets (rows not yet sent). Drops the owner's
  // previous one, unless that is running (kConflict).
  Result<std::string> Open(const Owner& owner, std::vector<domain::ImportSheet> sheets,
                           bool take_stock);
  // Appends rows to one sheet of a staging import.
  Status AddRows(const std::string& id, int64_t user_id, size_t sheet,
                 std::vector<domain::ImportRow> rows);
  // Queues the check, or the commit (refused unless the last check was clean).
  Status StartCheck(const std::string& id, int64_t user_id);
  Status StartCommit(const std::string& id, int64_t user_id);
  Result<Snapshot> Find(const std::string& id, int64_t user_id);
  Result<ProblemPage> Problems(const std::string& id, int64_t user_id, int64_t offset,
                               int64_t limit);
  // Drops the import; a running one is stopped first (nothing is written).
  Status Discard(const std::string& id, int64_t user_id);

  // A file the owner sends in pieces to be read (one request may not carry
  // a whole workbook). A piece at offset 0 starts a new file; any other
  // offset must be the length received so far. The length received, or
  // kInvalidInput for a piece out of place or past kMaxFileBytes (the file
  // is then dropped).
  Result<int64_t> AddFilePart(int64_t user_id, int64_t offset, std::string_view part);
  // The owner's file, handed over and dropped here; kNotFound without one.
  Result<std::string> TakeFile(int64_t user_id);

  // Blocks until no import is queued or running (tests).
  void WaitIdle();

  // The clock (tests move it instead of waiting).
  void SetClock(std::function<std::chrono::steady_clock::time_point()> clock);

 private:
  struct Job;
  enum class Work { kCheck, kCommit };

  Result<std::shared_ptr<Job>> Take(const std::string& id, int64_t user_id);  // REQUIRES: mu_
  void Sweep();                                                               // REQUIRES: mu_
  Status Queue(const std::string& id, int64_t user_id, Work work);
  void Serve();
  void Run(Job& job, Work work);

  db::Store& store_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::map<std::string, std::shared_ptr<Job>> jobs_;
  struct Upload {
    std::string bytes;
    std::chrono::steady_clock::time_point touched;
  };
  std::map<int64_t, Upload> uploads_;  // by account
  std::deque<std::pair<std::shared_ptr<Job>, Work>> queue_;
  std::function<std::chrono::steady_clock::time_point()> clock_;
  bool stopping_ = false;
  bool running_ = false;  // the worker is inside Run
  std::condition_variable idle_;
  std::thread worker_;
};

// The state as the API names it.
const char* StateName(ImportDesk::State s);

}  // namespace tidemarsh::api
