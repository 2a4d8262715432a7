#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/status.h"
#include "internal/database/store.h"
#include "internal/domain/pond.h"

namespace tidemarsh::domain {

// Bringing a farm's earlier records in from spreadsheets. A run is one or
// more sheets, each of one kind of record; every row goes through the same
// create service the record's page calls, so a row is refused for exactly
// the reasons a user typing it would be.

// One column a kind can be imported with.
struct ImportColumn {
  std::string key;    // the field it fills
  std::string label;  // the template's header
  // Other headers that mean the same column: those of the program's own
  // export, and common variants.
  std::vector<std::string> aliases;
  bool required = false;
  std::string note;     // what it holds and in which format
  std::string example;  // the template's example cell
};

// A kind of record and its columns.
struct ImportKind {
  std::string key;    // "pond"
  std::string label;  // "塘口"
  std::vector<ImportColumn> columns;
  // Headers of the program's own export that are figures the program
  // computes from other records: known, but never read.
  std::vector<std::string> computed;
};

// Every kind, in the order a run imports them: a kind comes after the kinds
// its rows refer to, so a batch finds a pond imported in the same run.
const std::vector<ImportKind>& ImportKinds();
// The kind with that key; null when there is none.
const ImportKind* FindImportKind(std::string_view key);

// The most rows one run may hold.
inline constexpr int64_t kMaxImportRows = 200000;
// The most problems a run lists; beyond them it only counts.
inline constexpr size_t kMaxListedProblems = 10000;

struct ImportRow {
  int64_t line = 0;  // the row's number in its sheet (the header is row 1)
  std::vector<std::string> cells;
};

// The rows of one sheet. `columns[i]` is the key of the column that cell i
// of every row holds ("" for a column not read).
struct ImportSheet {
  const ImportKind* kind = nullptr;
  std::string name;  // the sheet's name as the problems show it
  std::vector<std::string> columns;
  std::vector<ImportRow> rows;
};

// Checks the column layout of every sheet before a row is read: a kind,
// known column keys, none mapped twice, every required column present.
// kInvalidInput with the message.
Status CheckImportSheets(const std::vector<ImportSheet>& sheets);

struct ImportOptions {
  bool take_stock = true;   // feedings take their feed out of stock ("扣减库存")
  PondScope scope;          // the ponds the importing account may act on
  std::string user;         // its display name: the operator of what it records
  std::string today;        // "YYYY-MM-DD"
  std::string now;          // "YYYY-MM-DD HH:MM:SS", written to every row
  std::string id_card_key;  // the key file of staff identity card numbers (IdCardKeyPath)
};

// A row that could not be imported.
struct ImportProblem {
  size_t sheet = 0;  // index into the run's sheets
  int64_t line = 0;
  std::string message;
};

struct ImportOutcome {
  std::vector<int64_t> written;  // rows written, per sheet
  int64_t problem_count = 0;
  std::vector<ImportProblem> problems;  // the first kMaxListedProblems, in the order met
  bool clean() const { return problem_count == 0; }
};

// The text of a stopped run.
inline constexpr const char* kImportCancelled = "导入已取消";

// Runs every row through the create services inside `tx`: sheets in the
// order of ImportKinds(), rows in their order, each row inside a savepoint of
// its own, so a row that is refused leaves nothing behind and is one problem
// (its line and the refusal's text) while the rows after it go on, seeing
// everything written before them. `progress(rows_done)` is called every few
// hundred rows; returning false stops the run with kConflict
// kImportCancelled. A storage failure stops the run with its error. The run
// never commits: the caller commits a clean outcome, or rolls back (a check
// always does).
// REQUIRES: CheckImportSheets(sheets) is OK.
Result<ImportOutcome> RunImport(db::Store::Tx& tx, const std::vector<ImportSheet>& sheets,
                                const ImportOptions& options,
                                const std::function<bool(int64_t)>& progress);

// How the import reads a cell, exposed for its tests. Each trims the text.
// A number: plain decimal notation, thousands separated by "," allowed;
// nullopt for an empty cell.
Result<std::optional<double>> ReadImportNumber(std::string_view text, std::string_view label);
// A date "YYYY-MM-DD"; "YYYY/M/D", "YYYY.M.D", "YYYY-M-D" and "YYYY年M月D日"
// are written so. Other text is returned trimmed, for the services to judge.
std::string ReadImportDate(std::string_view text);
// A time "YYYY-MM-DD HH:MM:SS" from the same date forms followed by
// "H:MM[:SS]"; other text is returned trimmed.
std::string ReadImportDateTime(std::string_view text);

}  // namespace tidemarsh::domain
