/*
 * Holds imports in memory and moves them from request threads to one worker thread. Open creates a
 * job, AddRows fills it, and Queue puts it on queue_ with the work to do; Serve takes one entry at
 * a time and hands it to Run, which does the slow work without the lock. mu_ guards the jobs,
 * uploads, queue and clock, and Run takes it only briefly to record results. Requests reach a job
 * through Take, which checks the owner and renews its idle time. Uploaded files are kept apart
 * from the jobs, one per account.
 */
#include "internal/api/import_desk.h"

#include <algorithm>
#include <filesystem>

#include "internal/base/crypto.h"
#include "internal/base/dates.h"
#include "internal/base/text.h"
#include "internal/domain/staff.h"
#include "internal/http/oplog.h"

namespace tidemarsh::api {

using namespace http;

namespace {
// Used both for an unknown id and for another account's import, so the answer does not tell the
// two apart.
constexpr const char* kNoImport = "导入任务不存在或已过期，请重新选择文件";
constexpr const char* kModule = "数据导入";
}  // namespace

const char* StateName(ImportDesk::State s) {
  switch (s) {
    case ImportDesk::State::kStaging:
      return "staging";
    case ImportDesk::State::kChecking:
      return "checking";
    case ImportDesk::State::kChecked:
      return "checked";
    case ImportDesk::State::kBackingUp:
      return "backing_up";
    case ImportDesk::State::kCommitting:
      return "committing";
    case ImportDesk::State::kDone:
      return "done";
    case ImportDesk::State::kFailed:
      return "failed";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new state is not handled.
  return "failed";
}

// One import. Its sheets change only while it is staging, under the desk's
// lock; once queued they are read by the worker alone. The rest of its
// fields are read and written under the desk's lock, except `done` and
// `cancel`, which the running worker and the requests share.
struct ImportDesk::Job {
  std::string id;
  Owner owner;
  bool take_stock = true;
  std::vector<domain::ImportSheet> sheets;
  int64_t total = 0;
  int64_t bytes = 0;
  State state = State::kStaging;
  // Set by Queue and cleared by Serve when the worker picks the job up.
  bool queued = false;
  bool checked_clean = false;
  // One count per sheet, in the order of `sheets`.
  std::vector<int64_t> written;
  int64_t problem_count = 0;
  std::vector<domain::ImportProblem> problems;
  std::string message;
  std::string backup;
  std::chrono::steady_clock::time_point touched;
  std::atomic<int64_t> done{0};
  std::atomic<bool> cancel{false};

  // `queued` has to count as busy because a waiting job still has its old state, such as kChecked.
  // Without it, rows could be added to a job in the queue, or Sweep could drop it.
  bool Busy() const {
    return queued || state == State::kChecking || state == State::kBackingUp ||
           state == State::kCommitting;
  }
};

ImportDesk::ImportDesk(db::Store& store)
    : store_(store), clock_([] { return std::chrono::steady_clock::now(); }) {
  // Started in the body, once every member is built, because Serve uses the mutex, queue and
  // condition variables at once.
  worker_ = std::thread([this] { Serve(); });
}

// The flags are set under the lock, which is released before join because the worker needs it to
// finish. A running import sees `cancel` at its next progress call, and queued ones are never
// started. Destroying worker_ without the join would end the program.
ImportDesk::~ImportDesk() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (auto& [id, job] : jobs_) job->cancel = true;
  }
  wake_.notify_all();
  idle_.notify_all();
  worker_.join();
}

void ImportDesk::SetClock(std::function<std::chrono::steady_clock::time_point()> clock) {
  std::lock_guard<std::mutex> lock(mu_);
  clock_ = std::move(clock);
}

// Drops what has been idle for longer than kIdleLimit; an entry idle for exactly 30 minutes stays.
// A busy job is skipped whatever its age.
void ImportDesk::Sweep() {
  const auto now = clock_();
  for (auto it = uploads_.begin(); it != uploads_.end();)
    it = now - it->second.touched > kIdleLimit ? uploads_.erase(it) : std::next(it);
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (!it->second->Busy() && now - it->second->touched > kIdleLimit)
      it = jobs_.erase(it);
    else
      ++it;
  }
}

Result<std::shared_ptr<ImportDesk::Job>> ImportDesk::Take(const std::string& id, int64_t user_id) {
  // Sweeping before the lookup means an import past its limit is not revived by the request that
  // asks for it. One that is found has its idle time renewed, so polling keeps it alive.
  Sweep();
  auto it = jobs_.find(id);
  if (it == jobs_.end() || it->second->owner.user_id != user_id) return Status::NotFound(kNoImport);
  it->second->touched = clock_();
  return it->second;
}

Result<std::string> ImportDesk::Open(const Owner& owner, std::vector<domain::ImportSheet> sheets,
                                     bool take_stock) {
  if (sheets.size() > kMaxSheets) return Status::InvalidInput("一次最多导入 16 个工作表");
  for (const domain::ImportSheet& s : sheets)
    if (s.columns.size() > kMaxColumns) return Status::InvalidInput("工作表的列数不能超过 64 列");
  TM_RETURN_IF_ERROR(domain::CheckImportSheets(sheets));
  TM_ASSIGN_OR_RETURN(std::string id, RandomHex(16));

  std::lock_guard<std::mutex> lock(mu_);
  Sweep();
  // An account has at most one job, so the loop stops at the first match. It must stop there,
  // since erase makes `it` invalid.
  for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
    if (it->second->owner.user_id != owner.user_id) continue;
    if (it->second->Busy()) return Status::Conflict("上一个导入仍在进行，请等待其完成");
    jobs_.erase(it);
    break;
  }
  // At the limit, the idle job with the oldest `touched` makes room, and `oldest` staying at end()
  // means that all are busy. An owner whose previous job was just dropped has already freed a
  // place and does not get here.
  if (jobs_.size() >= kMaxImports) {
    auto oldest = jobs_.end();
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
      if (!it->second->Busy() &&
          (oldest == jobs_.end() || it->second->touched < oldest->second->touched))
        oldest = it;
    if (oldest == jobs_.end()) return Status::Conflict("导入任务过多，请稍后再试");
    jobs_.erase(oldest);
  }
  auto job = std::make_shared<Job>();
  job->id = id;
  job->owner = owner;
  job->take_stock = take_stock;
  job->sheets = std::move(sheets);
  // Rows may enter only through AddRows, which checks them and keeps `total` and `bytes` in step.
  for (domain::ImportSheet& s : job->sheets) s.rows.clear();
  job->touched = clock_();
  jobs_[id] = job;
  return id;
}

// All checks come before the first change to the counters, so a refused batch adds none of its
// rows and can be sent again corrected.
Status ImportDesk::AddRows(const std::string& id, int64_t user_id, size_t sheet,
                           std::vector<domain::ImportRow> rows) {
  std::lock_guard<std::mutex> lock(mu_);
  TM_ASSIGN_OR_RETURN(std::shared_ptr<Job> job, Take(id, user_id));
  if (job->Busy()) return Status::Conflict("导入正在进行，不能再追加数据");
  if (sheet >= job->sheets.size()) return Status::InvalidInput("工作表不存在");
  domain::ImportSheet& s = job->sheets[sheet];
  if (job->total + static_cast<int64_t>(rows.size()) > domain::kMaxImportRows)
    return Status::InvalidInput("一次最多导入 200000 行");
  int64_t bytes = 0;
  int64_t last_line = s.rows.empty() ? 0 : s.rows.back().line;
  for (const domain::ImportRow& r : rows) {
    if (r.line <= last_line) return Status::InvalidInput("行号须递增");
    last_line = r.line;
    // A row with fewer cells than columns is accepted.
    if (r.cells.size() > s.columns.size()) return Status::InvalidInput("行的单元格多于列数");
    for (const std::string& cell : r.cells) {
      if (cell.size() > kMaxCellBytes)
        return Status::InvalidInput(
            Format("第 %lld 行有单元格内容过长（超过 4000 字节）", static_cast<long long>(r.line)));
      bytes += static_cast<int64_t>(cell.size());
    }
  }
  if (job->bytes + bytes > kMaxImportBytes) return Status::InvalidInput("导入数据过大");
  job->bytes += bytes;
  job->total += static_cast<int64_t>(rows.size());
  // Rows sent after a check make that check stale.
  job->state = State::kStaging;
  job->checked_clean = false;
  std::move(rows.begin(), rows.end(), std::back_inserter(s.rows));
  return Status::OK();
}

Status ImportDesk::Queue(const std::string& id, int64_t user_id, Work work) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    TM_ASSIGN_OR_RETURN(std::shared_ptr<Job> job, Take(id, user_id));
    if (job->Busy()) return Status::Conflict("导入正在进行，请等待其完成");
    if (job->state == State::kDone) return Status::Conflict("该导入已完成");
    if (job->total == 0) return Status::InvalidInput("文件中没有数据行");
    // Both tests are needed: a commit that met problems also ends in kChecked, but with
    // checked_clean false, and after a failure the data must be checked again.
    if (work == Work::kCommit && (job->state != State::kChecked || !job->checked_clean))
      return Status::Conflict("请先检查数据，全部通过后再导入");
    // Set under the same lock as the Busy test, so two quick requests cannot queue the same import
    // twice.
    job->queued = true;
    job->cancel = false;
    job->done = 0;
    queue_.emplace_back(job, work);
  }
  wake_.notify_all();
  return Status::OK();
}

Status ImportDesk::StartCheck(const std::string& id, int64_t user_id) {
  return Queue(id, user_id, Work::kCheck);
}

Status ImportDesk::StartCommit(const std::string& id, int64_t user_id) {
  return Queue(id, user_id, Work::kCommit);
}

Result<ImportDesk::Snapshot> ImportDesk::Find(const std::string& id, int64_t user_id) {
  std::lock_guard<std::mutex> lock(mu_);
  TM_ASSIGN_OR_RETURN(std::shared_ptr<Job> job, Take(id, user_id));
  Snapshot s;
  s.id = job->id;
  // A queued import shows as the work it waits for.
  s.state = job->state;
  s.take_stock = job->take_stock;
  for (const domain::ImportSheet& sh : job->sheets) {
    s.sheet_names.push_back(sh.name);
    s.sheet_kinds.push_back(sh.kind->key);
    s.rows.push_back(static_cast<int64_t>(sh.rows.size()));
  }
  s.written = job->written;
  s.total = job->total;
  // `done` is atomic, so the progress can be read while Run updates it without the lock.
  s.done = job->done;
  s.problem_count = job->problem_count;
  s.checked_clean = job->checked_clean;
  s.message = job->message;
  s.backup = job->backup;
  return s;
}

Result<ImportDesk::ProblemPage> ImportDesk::Problems(const std::string& id, int64_t user_id,
                                                     int64_t offset, int64_t limit) {
  std::lock_guard<std::mutex> lock(mu_);
  TM_ASSIGN_OR_RETURN(std::shared_ptr<Job> job, Take(id, user_id));
  ProblemPage page;
  page.total = static_cast<int64_t>(job->problems.size());
  // While a run is waiting or going on, the stored problems belong to an earlier one, so an empty
  // page is returned.
  if (job->Busy()) {
    page.total = 0;
    return page;
  }
  // With 50 problems, offset 40 and limit 20 give entries 40 to 49, and an offset past the end
  // gives an empty list.
  for (int64_t i = std::max<int64_t>(offset, 0); i < page.total && i < offset + limit; ++i)
    page.list.push_back(job->problems[i]);
  return page;
}

Status ImportDesk::Discard(const std::string& id, int64_t user_id) {
  std::lock_guard<std::mutex> lock(mu_);
  TM_ASSIGN_OR_RETURN(std::shared_ptr<Job> job, Take(id, user_id));
  // The worker holds its own reference; a running run sees the flag and
  // rolls back.
  job->cancel = true;
  // The queue holds its own reference, so without this the worker would still run an import that
  // is no longer in jobs_.
  std::erase_if(queue_, [&](const auto& q) { return q.first == job; });
  jobs_.erase(id);
  return Status::OK();
}

// The returned length is the offset the next piece must have: after a first piece of 1000 bytes at
// offset 0, the next must come at 1000. An error drops what was received, so the sender has to
// start again from 0.
Result<int64_t> ImportDesk::AddFilePart(int64_t user_id, int64_t offset, std::string_view part) {
  std::lock_guard<std::mutex> lock(mu_);
  Sweep();
  if (offset == 0) uploads_[user_id] = Upload{};
  auto it = uploads_.find(user_id);
  if (it == uploads_.end()) return Status::InvalidInput("文件上传中断，请重新选择文件");
  if (offset != static_cast<int64_t>(it->second.bytes.size())) {
    uploads_.erase(it);  // a file with a gap or an overlap would read wrong
    return Status::InvalidInput("文件上传中断，请重新选择文件");
  }
  // The limit is 50 << 20, or 52428800 bytes, and a file of exactly that size is still accepted.
  if (offset + static_cast<int64_t>(part.size()) > kMaxFileBytes) {
    uploads_.erase(it);
    return Status::InvalidInput("文件超过 50 MB，请拆分后分批导入");
  }
  it->second.bytes.append(part);
  it->second.touched = clock_();
  return static_cast<int64_t>(it->second.bytes.size());
}

Result<std::string> ImportDesk::TakeFile(int64_t user_id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = uploads_.find(user_id);
  if (it == uploads_.end()) return Status::NotFound("文件上传中断，请重新选择文件");
  std::string bytes = std::move(it->second.bytes);
  uploads_.erase(it);
  return bytes;
}

void ImportDesk::WaitIdle() {
  std::unique_lock<std::mutex> lock(mu_);
  // An empty queue alone is not enough, because Serve removes an entry before running it.
  idle_.wait(lock, [&] { return stopping_ || (queue_.empty() && !running_); });
}

void ImportDesk::Serve() {
  for (;;) {
    std::pair<std::shared_ptr<Job>, Work> next;
    {
      std::unique_lock<std::mutex> lock(mu_);
      // Each pass starts by marking the last run as over, under the lock, and waking WaitIdle.
      running_ = false;
      idle_.notify_all();
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
      // `queued` is cleared and the state set under one lock, so no request can find the job not
      // busy between the two.
      next.first->queued = false;
      next.first->state = next.second == Work::kCheck ? State::kChecking : State::kBackingUp;
    }
    // Runs without the lock so that requests can go on polling. `next` keeps the job alive even if
    // Discard removes it meanwhile.
    Run(*next.first, next.second);
  }
}

void ImportDesk::Run(Job& job, Work work) {
  // Takes mu_, which is not recursive, so neither this nor `fail` may be called while the lock is
  // held.
  auto finish = [&](State state, std::string message) {
    std::lock_guard<std::mutex> lock(mu_);
    job.state = state;
    job.message = std::move(message);
    job.touched = clock_();
  };
  // The import is gone or the desk is stopping: nothing more to record.
  auto fail = [&](const Status& st) {
    // A cancelled import shows its message as it is; other failures get a prefix saying that
    // nothing was written.
    finish(State::kFailed, st.message() == domain::kImportCancelled
                               ? st.message()
                               : "导入失败，未写入任何数据：" + st.message());
  };

  if (work == Work::kCommit) {
    // Made before the transaction begins, so the backup holds the data as it was before this
    // import.
    auto backup = store_.CreateBackup();
    if (!backup.ok()) return fail(Status::BackupFailed("导入前的安全备份失败"));
    std::lock_guard<std::mutex> lock(mu_);
    job.backup = std::filesystem::path(backup->file_path).filename().string();
    job.state = State::kCommitting;
  }

  domain::ImportOptions options;
  options.take_stock = job.take_stock;
  options.scope = job.owner.scope;
  options.user = job.owner.name;
  options.today = Today();
  options.now = Now();
  options.id_card_key = domain::IdCardKeyPath(store_.Dir());
  auto tx = store_.Begin();
  if (!tx.ok()) return fail(tx.status());
  // The callback publishes the progress and returns false once `cancel` is set, which is how
  // Discard and the destructor stop a run.
  auto outcome = domain::RunImport(*tx, job.sheets, options, [&](int64_t done) {
    job.done = done;
    return !job.cancel.load();
  });
  if (!outcome.ok()) return fail(outcome.status());

  const bool clean = outcome->clean();
  std::string counts;  // "塘口 3 条，养殖批次 2 条"
  if (work == Work::kCommit && clean) {
    if (Status st = tx->Commit(); !st.ok()) return fail(st);
    std::string kinds;
    for (size_t i = 0; i < job.sheets.size(); ++i) {
      const std::string label = job.sheets[i].kind->label;
      // `kinds` names a kind once while `counts` has an entry per sheet: two 塘口 sheets of 3 and 2
      // rows give "塘口" and "塘口 3 条，塘口 2 条".
      if (kinds.find(label) == std::string::npos) kinds += (kinds.empty() ? "" : "、") + label;
      counts += Format("%s%s %lld 条", counts.empty() ? "" : "，", label.c_str(),
                       static_cast<long long>(outcome->written[i]));
    }
    std::string detail = Format("共 %lld 行：", static_cast<long long>(job.total)) + counts;
    for (const domain::ImportSheet& s : job.sheets)
      if (s.kind->key == "feed") {
        detail += job.take_stock ? "；投喂扣减库存" : "；投喂不扣减库存";
        break;
      }
    detail += "；导入前备份 " + job.backup;
    // Logged only after Commit has succeeded, so a check or a refused commit leaves no log row.
    AddLogFor(store_, job.owner.username, job.owner.user_id, {kModule, "导入", kinds, detail});
  }
  // A check, and a commit that met a problem, leave nothing behind: the
  // transaction rolls back when `tx` goes.
  std::lock_guard<std::mutex> lock(mu_);
  // The results and the new state are stored under one lock, so Find cannot see a finished state
  // with the counts of an earlier run.
  job.written = outcome->written;
  job.problem_count = outcome->problem_count;
  job.problems = std::move(outcome->problems);
  job.checked_clean = clean;
  job.done = job.total;
  job.touched = clock_();
  if (work == Work::kCommit && clean) {
    job.state = State::kDone;
    job.message = "导入完成：" + counts;
  } else {
    // A refused commit also comes back here with checked_clean false, so Queue turns down another
    // commit until a new check passes.
    job.state = State::kChecked;
    job.message = work == Work::kCommit ? "数据已变化，有行未通过检查，未写入任何数据" : "";
  }
}

}  // namespace tidemarsh::api
