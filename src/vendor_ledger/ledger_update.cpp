// Changing records in place: the one read-modify-write of the ledger.
//
// The whole of it runs under the writers' lock, so that appends by other
// writers that take the lock wait for it. The rewrite keeps every line that
// did not read as a record, verbatim and in its place, and carries over lines
// that a writer without the lock appended after we read the file, even
// after the file is replaced.
#include <filesystem>
#include <thread>

#include "vendor_ledger/ledger_lines.hpp"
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

// Copies whatever other writers appended past `consumed` into the new
// ledger, until the file stops growing; `consumed` follows what was read.
std::expected<void, IoError> carry_over(platform::File& ledger, std::uint64_t& consumed,
                                        LedgerWriter& writer) {
  // A last line without its line feed is most likely still being written:
  // give its writer a moment to finish it before we copy it.
  constexpr auto kPause = std::chrono::milliseconds(2);
  const auto pauses = unfinished_line_patience() / kPause;
  std::int64_t waited = 0;
  std::string pending;
  for (;;) {
    if (auto synced = writer.sync(); !synced) return synced;
    auto grown = ledger.read_from(consumed);
    if (!grown) return std::unexpected(grown.error());
    if (grown->empty()) {
      if (pending.empty() || waited++ >= pauses) break;
      std::this_thread::sleep_for(kPause);
      continue;
    }
    consumed += grown->size();
    pending += *grown;
    const std::size_t complete = pending.rfind('\n') + 1;  // 0 when there is none
    std::expected<void, IoError> added;
    for_each_line(std::string_view(pending).substr(0, complete), [&](std::string_view line, bool) {
      if (added && !is_blank(line)) added = writer.add_line(line);
    });
    if (!added) return added;
    pending.erase(0, complete);
  }
  if (!is_blank(pending)) {
    if (auto added = writer.add_line(pending); !added) return added;
  }
  return {};
}

// A program appending without the lock may have opened the ledger before
// our rename and write to it after our last look: its lines would be lost
// with the file we replaced. So that file is watched until it has been quiet
// for a moment, and what came is appended to the new ledger, as append_sale
// would, under the lock.
std::expected<void, IoError> carry_over_late(platform::File& replaced, std::uint64_t consumed) {
  // A platform that had to let go of the file to replace it made sure that
  // it did not grow meanwhile (see rename_replace).
  if (replaced.handle() == -1) return {};
  constexpr auto kPause = std::chrono::milliseconds(2);
  const auto quiet_pauses = late_append_patience() / kPause;
  const auto most_pauses = 10 * quiet_pauses;
  std::string late;
  for (std::int64_t quiet = 0, pauses = 0; quiet < quiet_pauses && pauses < most_pauses; ++pauses) {
    auto grown = replaced.read_from(consumed + late.size());
    if (!grown) return std::unexpected(grown.error());
    quiet = grown->empty() ? quiet + 1 : 0;
    late += *grown;
    std::this_thread::sleep_for(kPause);
  }
  std::string lines;
  for_each_line(late, [&](std::string_view line, bool) {
    if (is_blank(line)) return;
    lines += line;
    lines += '\n';
  });
  if (lines.empty()) return {};

  auto ledger = platform::open_locked(kLedgerFile, platform::LockedOpen::append, lock_patience());
  if (!ledger) return std::unexpected(std::move(ledger.error()));
  const auto last = ledger->file.last_byte();
  if (!last) return std::unexpected(last.error());
  if (last->has_value() && **last != '\n') lines.insert(lines.begin(), '\n');
  if (auto written = ledger->file.write_all(lines); !written) return written;
  if (auto synced = ledger->file.sync(); !synced) return synced;
  return ledger->file.close();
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
  auto locked = platform::open_locked(kLedgerFile, platform::LockedOpen::read, lock_patience());
  if (!locked) {
    // No ledger, or one that is not a regular file, is an empty one with
    // nothing to rewrite. A ledger that is there but cannot be opened,
    // locked or read is a failure to say so: taken for an empty one, its
    // sales would be reported as never recorded.
    std::error_code ignored;
    const bool absent = !std::filesystem::exists(kLedgerFile, ignored) && !ignored;
    if (!absent && locked.error().kind != IoErrorKind::not_regular) {
      return std::unexpected(locked.error());
    }
    change(none);
    return false;
  }
  const auto text = locked->file.read_from(0);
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
  if (auto carried = carry_over(locked->file, ledger.consumed, *writer); !carried) {
    return std::unexpected(carried.error());
  }
  if (auto committed = writer->commit(&locked->file); !committed) {
    return std::unexpected(committed.error());
  }
  // The mark is made for good; a failure from here on is still reported,
  // as it may have cost another program's lines.
  if (auto late = carry_over_late(locked->file, ledger.consumed); !late) {
    return std::unexpected(late.error());
  }
  return true;
}

}  // namespace vendor_ledger
