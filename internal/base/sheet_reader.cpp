#include "internal/base/sheet_reader.h"

#include <iconv.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <ixion/address.hpp>
#include <ixion/formula_result.hpp>
#include <ixion/model_context.hpp>
#include <map>
#include <orcus/csv_parser.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/document.hpp>
#include <orcus/spreadsheet/factory.hpp>
#include <orcus/spreadsheet/sheet.hpp>
#include <orcus/spreadsheet/styles.hpp>
#include <orcus/types.hpp>

#include "internal/base/zip_guard.h"

namespace tidemarsh {

namespace {

namespace ss = orcus::spreadsheet;

constexpr const char* kUnreadable = "无法读取该文件，请选择 .xlsx 或 .csv 文件";

std::string TooManyRows(size_t max) {
  return "文件超过 " + std::to_string(max) + " 行，请拆分后分批导入";
}

// The number as a spreadsheet shows it in its general format.
std::string NumberText(double v) {
  if (!std::isfinite(v)) return "";
  if (v == 0) return "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Whether a number format shows a date or a time: the built-in ones by
// their id, the workbook's own by a date or time code outside quoted text,
// escapes and bracketed sections (colours, locales).
bool IsDateFormat(size_t id, std::string_view code) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
      (id >= 50 && id <= 58))
    return true;
  if (id < 164) return false;
  bool quoted = false;
  int bracket = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const char ch = code[i];
    if (quoted) {
      if (ch == '"') quoted = false;
      continue;
    }
    if (ch == '"') {
      quoted = true;
    } else if (ch == '\\') {
      ++i;
    } else if (ch == '[') {
      ++bracket;
    } else if (ch == ']') {
      if (bracket > 0) --bracket;
    } else if (bracket == 0) {
      switch (ch) {
        case 'y':
        case 'Y':
        case 'd':
        case 'D':
        case 'h':
        case 'H':
        case 's':
        case 'S':
          return true;
        default:
          break;
      }
    }
  }
  return false;
}

// A date serial counted from the workbook's origin, as "YYYY-MM-DD" or
// "YYYY-MM-DD HH:MM:SS" (to the nearest second).
std::string DateText(double serial, const orcus::date_time_t& origin) {
  if (!std::isfinite(serial) || serial < 0 || serial > 2958466) return NumberText(serial);
  int64_t seconds = std::llround(serial * 86400.0);
  const int64_t days = seconds / 86400;
  seconds %= 86400;
  using namespace std::chrono;
  const sys_days base{year{origin.year} / origin.month / origin.day};
  const year_month_day d{base + std::chrono::days{days}};
  char buf[40];
  if (seconds == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()),
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
  }
  return buf;
}

void TrimRow(std::vector<std::string>& row) {
  while (!row.empty() && row.back().empty()) row.pop_back();
}

void TrimTable(SheetTable& t) {
  for (auto& row : t.rows) TrimRow(row);
  while (!t.rows.empty() && t.rows.back().empty()) t.rows.pop_back();
}

Result<std::vector<SheetTable>> ReadXlsx(std::string_view bytes, const SheetReadLimits& limits) {
  // liborcus inflates the parts it reads whole, into buffers of their
  // declared sizes: those are bounded first.
  TM_RETURN_IF_ERROR(CheckZipSizes(bytes, kUnreadable));
  // Cells beyond these bounds are not kept by the document; the data range
  // then still reaches the bound, which is refused below.
  ss::document doc(ss::range_size_t{static_cast<ss::row_t>(limits.max_rows + 2),
                                    static_cast<ss::col_t>(limits.max_columns + 1)});
  ss::import_factory factory(doc);
  try {
    orcus::orcus_xlsx reader(&factory);
    reader.read_stream(bytes);
  } catch (const std::exception&) {
    return Status::InvalidInput(kUnreadable);
  }

  // Number formats by their id in the workbook.
  const ss::styles& styles = doc.get_styles();
  std::map<size_t, std::string_view> codes;
  for (size_t i = 0; i < styles.get_number_format_count(); ++i)
    if (const ss::number_format_t* nf = styles.get_number_format(i))
      codes[nf->identifier] = nf->format_string;
  std::map<size_t, bool> date_xf;  // cell format index → shows a date
  auto is_date = [&](size_t xf) {
    auto it = date_xf.find(xf);
    if (it != date_xf.end()) return it->second;
    bool date = false;
    if (const ss::cell_format_t* cf = styles.get_cell_format(xf)) {
      auto code = codes.find(cf->number_format);
      date =
          IsDateFormat(cf->number_format, code == codes.end() ? std::string_view() : code->second);
    }
    date_xf[xf] = date;
    return date;
  };

  const orcus::date_time_t origin = doc.get_origin_date();
  const ixion::model_context& cx = doc.get_model_context();
  std::vector<SheetTable> out;
  size_t total_rows = 0;
  for (size_t s = 0; s < doc.get_sheet_count(); ++s) {
    const ss::sheet* sheet = doc.get_sheet(static_cast<ss::sheet_t>(s));
    SheetTable table;
    table.name = std::string(doc.get_sheet_name(static_cast<ss::sheet_t>(s)));
    const ixion::abs_range_t range = sheet->get_data_range();
    if (!range.valid() || range.first.row < 0) {
      out.push_back(std::move(table));
      continue;
    }
    if (static_cast<size_t>(range.last.column) >= limits.max_columns)
      return Status::InvalidInput("工作表「" + table.name + "」超过 " +
                                  std::to_string(limits.max_columns) + " 列，请删去多余的列");
    const size_t rows = static_cast<size_t>(range.last.row) + 1;
    total_rows += rows - 1;
    if (total_rows > limits.max_rows) return Status::InvalidInput(TooManyRows(limits.max_rows));
    table.rows.resize(rows);
    for (ss::row_t r = range.first.row; r <= range.last.row; ++r) {
      std::vector<std::string>& row = table.rows[static_cast<size_t>(r)];
      row.resize(static_cast<size_t>(range.last.column) + 1);
      for (ss::col_t c = range.first.column; c <= range.last.column; ++c) {
        const ixion::abs_address_t at(static_cast<ixion::sheet_t>(s), r, c);
        std::string& cell = row[static_cast<size_t>(c)];
        try {
          switch (cx.get_celltype(at)) {
            case ixion::celltype_t::string:
              cell = std::string(cx.get_string_value(at));
              break;
            case ixion::celltype_t::numeric: {
              const double v = cx.get_numeric_value(at);
              cell = is_date(sheet->get_cell_format(r, c)) ? DateText(v, origin) : NumberText(v);
              break;
            }
            case ixion::celltype_t::boolean:
              cell = cx.get_numeric_value(at) != 0 ? "TRUE" : "FALSE";
              break;
            case ixion::celltype_t::formula: {
              const ixion::formula_result res = cx.get_formula_result(at);
              if (res.get_type() == ixion::formula_result::result_type::string) {
                cell = res.get_string();
              } else if (res.get_type() == ixion::formula_result::result_type::value) {
                const double v = res.get_value();
                cell = is_date(sheet->get_cell_format(r, c)) ? DateText(v, origin) : NumberText(v);
              }
              break;
            }
            default:
              break;
          }
        } catch (const std::exception&) {
          // A formula without a saved result reads as blank.
          cell.clear();
        }
      }
    }
    TrimTable(table);
    out.push_back(std::move(table));
  }
  return out;
}

bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;  // continuation bytes
    if (c < 0x80) {
      n = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// GB18030 (a superset of GBK and GB2312, what Chinese Excel saves CSV in) to
// UTF-8 by glibc's iconv.
Result<std::string> FromGb18030(std::string_view in) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  if (cd == reinterpret_cast<iconv_t>(-1)) return Status::Error("无法转换文件编码");
  std::string out(in.size() * 2 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  const size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || src_left != 0)
    return Status::InvalidInput("文件编码无法识别，请另存为 UTF-8 或 GB18030 编码的 CSV");
  out.resize(out.size() - dst_left);
  return out;
}

class CsvCollector {
 public:
  CsvCollector(SheetTable& table, const SheetReadLimits& limits) : table_(table), limits_(limits) {}
  void begin_parse() {}
  void end_parse() {}
  void begin_row() {
    if (table_.rows.size() > limits_.max_rows) throw Overflow{TooManyRows(limits_.max_rows)};
    table_.rows.emplace_back();
  }
  void end_row() { TrimRow(table_.rows.back()); }
  void cell(const char* p, size_t n, bool /*transient*/) {
    const std::string_view value(p, n);
    std::vector<std::string>& row = table_.rows.back();
    if (row.size() >= limits_.max_columns && !value.empty())
      throw Overflow{"文件超过 " + std::to_string(limits_.max_columns) + " 列，请删去多余的列"};
    row.emplace_back(value);
  }
  struct Overflow {
    std::string message;
  };

 private:
  SheetTable& table_;
  const SheetReadLimits& limits_;
};

Result<std::vector<SheetTable>> ReadCsv(std::string_view bytes, const SheetReadLimits& limits) {
  std::string text;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (IsUtf8(bytes)) {
    text = std::string(bytes);
  } else {
    TM_ASSIGN_OR_RETURN(text, FromGb18030(bytes));
  }
  if (text.find('\0') != std::string::npos) return Status::InvalidInput(kUnreadable);
  // orcus's parser ends a row at "\n" only, and refuses a "\r" after a quoted
  // cell: Windows line ends become "\n" (inside quoted cells too).
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      lf += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      lf += '\n';
    }
  }
  text = std::move(lf);
  SheetTable table;
  orcus::csv::parser_config config;
  config.delimiters = ",";
  config.text_qualifier = '"';
  CsvCollector collector(table, limits);
  try {
    orcus::csv_parser<CsvCollector> parser(text.data(), text.size(), collector, config);
    parser.parse();
  } catch (const CsvCollector::Overflow& o) {
    return Status::InvalidInput(o.message);
  } catch (const std::exception&) {
    return Status::InvalidInput(kUnreadable);
  }
  TrimTable(table);
  std::vector<SheetTable> out;
  out.push_back(std::move(table));
  return out;
}

}  // namespace

Result<std::vector<SheetTable>> ReadSheets(std::string_view bytes, const SheetReadLimits& limits) {
  if (bytes.empty()) return Status::InvalidInput("文件是空的");
  if (bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) return ReadXlsx(bytes, limits);
  // An old binary workbook (.xls) or another compound file.
  if (bytes.substr(0, 4) == std::string_view("\xD0\xCF\x11\xE0", 4))
    return Status::InvalidInput("不支持旧版 .xls 文件，请在 Excel 中另存为 .xlsx 后导入");
  return ReadCsv(bytes, limits);
}

}  // namespace tidemarsh
