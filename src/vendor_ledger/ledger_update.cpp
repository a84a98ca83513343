// Changing records in place: the one read-modify-write of the ledger.
//
// The whole of it runs under the writers' lock, so that appends by other
// writers that take the lock wait for it. The rewrite keeps every line that
// did not read as a record, verbatim and in its place, and carries over lines
// that a writer without the lock appended after we read the file, even
// after the file is replaced.
#include "vendor_ledger/ledger_lines.hpp"
#include "vendor_ledger/ledger_rewrite.hpp"
#include "vendor_ledger/ledger_writer.hpp"
#include "vendor_ledger/platform.hpp"
#include "vendor_ledger/sale_fast_reader.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace {

constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);

// One non-blank line of the ledger as read: a record, or text kept as it is.
struct Line {
  std::string_view text;
  std::size_t record;  // index into the records, or kNoRecord
  // The line is exactly sale_json of the record as read, so while the record
  // is unchanged the line may be copied instead of written again.
  bool canonical = false;
};

struct ReadLedger {
  std::vector<Sale> sales;
  std::vector<Line> lines;
  // Bytes of the file accounted for; an unfinished last line that is not a
  // record is left out, since a writer may still be adding to it.
  std::uint64_t consumed = 0;
};

ReadLedger read_lines(std::string_view text) {
  ReadLedger ledger;
  ledger.consumed = text.size();
  ledger.sales.reserve(text.size() / 128 + 1);
  for_each_line(text, [&](std::string_view line, bool terminated) {
    const FastRead fast = fast_read_sale_line(line, ledger.sales.emplace_back());
    if (fast != FastRead::fall_back) {
      ledger.lines.push_back({line, ledger.sales.size() - 1, fast == FastRead::canonical});
      return;
    }
    ledger.sales.pop_back();
    if (is_blank(line)) return;
    if (auto sale = parse_sale_line(line)) {
      ledger.lines.push_back({line, ledger.sales.size()});
      ledger.sales.push_back(std::move(*sale));
    } else if (terminated) {
      ledger.lines.push_back({line, kNoRecord});
    } else {
      ledger.consumed = static_cast<std::uint64_t>(line.data() - text.data());
    }
  });
  return ledger;
}

// Whether `line` can go into the new ledger as its own bytes: a line that is
// not a record is kept verbatim anyway, and a record still equal to what its
// canonical line reads as would be written back as that very line.
bool copies_as_is(const Line& line, const std::vector<Sale>& sales, Sale& scratch) {
  if (line.record == kNoRecord) return true;
  return line.canonical && fast_read_sale_line(line.text, scratch) == FastRead::canonical &&
         scratch == sales[line.record];
}

// Writes the kept lines: each run of lines that can be copied and follow one
// another in `text` with a bare line feed after each goes out as one piece
// of the file's own bytes; other lines are written one by one, records
// through sale_json. The result is byte for byte what writing every line
// one by one gives (a CRLF line ends the run, as its CR is dropped).
std::expected<void, IoError> write_lines(std::string_view text, const ReadLedger& ledger,
                                         LedgerWriter& writer) {
  Sale scratch;
  const char* const text_end = text.data() + text.size();
  const char* run_begin = nullptr;
  const char* run_end = nullptr;
  const auto flush_run = [&]() -> std::expected<void, IoError> {
    if (run_begin == nullptr) return {};
    const auto run = std::string_view(run_begin, static_cast<std::size_t>(run_end - run_begin));
    run_begin = run_end = nullptr;
    return writer.add_text(run);
  };
  for (const Line& line : ledger.lines) {
    const char* const end = line.text.data() + line.text.size();
    const bool bare_line_feed = end < text_end && *end == '\n';
    if (bare_line_feed && copies_as_is(line, ledger.sales, scratch)) {
      if (run_begin != nullptr && line.text.data() == run_end) {
        run_end = end + 1;
        continue;
      }
      if (auto flushed = flush_run(); !flushed) return flushed;
      run_begin = line.text.data();
      run_end = end + 1;
      continue;
    }
    if (auto flushed = flush_run(); !flushed) return flushed;
    auto added = line.record == kNoRecord ? writer.add_line(line.text)
                                          : writer.add_line(sale_json(ledger.sales[line.record]));
    if (!added) return added;
  }
  return flush_run();
}

}  // namespace

std::expected<bool, IoError> update_ledger(const std::function<bool(std::vector<Sale>&)>& change) {
  std::vector<Sale> none;
  auto locked = lock_for_rewrite();
  if (!locked) return std::unexpected(std::move(locked.error()));
  if (!*locked) {
    change(none);
    return false;
  }
  const auto text = (*locked)->file.read_from(0);
  if (!text) return std::unexpected(text.error());
  if (!is_valid_utf8(*text)) {
    change(none);
    return false;
  }
  ReadLedger ledger = read_lines(*text);
  if (!change(ledger.sales)) return false;

  for (const Sale& sale : ledger.sales) {
    if (auto ok = check_writable(sale); !ok) return std::unexpected(ok.error());
  }
  auto writer = LedgerWriter::create();
  if (!writer) return std::unexpected(std::move(writer.error()));
  if (auto written = write_lines(*text, ledger, *writer); !written) {
    return std::unexpected(written.error());
  }
  if (auto finished = finish_rewrite((*locked)->file, ledger.consumed, *writer); !finished) {
    return std::unexpected(finished.error());
  }
  return true;
}

}  // namespace vendor_ledger
