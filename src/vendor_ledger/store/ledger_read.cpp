// Reading the ledger: every reader goes through scan_range, one line told
// from another by read_ledger_line.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <type_traits>

#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/store/ledger_read.hpp"
#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/store/ledger_paths.hpp"
#include "vendor_ledger/store/file_replacer.hpp"
#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/format/sale_fast_reader.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

namespace {

// What a reader learnt of one range of the ledger beside its records, its
// lines numbered from the range's first.
struct RangeRead {
  std::uint64_t lines = 0;                // every line of the range
  std::uint64_t blank = 0;                // of those, the blank ones
  std::uint64_t unread = 0;               // neither blank nor a record
  std::vector<UnreadLine> listed;         // the first of those, with their reasons
  std::optional<std::uint64_t> not_utf8;  // the first line that is not UTF-8
  std::optional<IoError> error;           // the range could not be read

  bool whole() const { return !error && !not_utf8; }
};

struct ScanOptions {
  // A search's `wanted` filters the records, and lets a line in the writer's
  // layout be read only as far as the members it looks at.
  const Wanted* wanted = nullptr;
  // For a LedgerCheck: the unread lines to list with their reasons, and
  // whether a range that is not UTF-8 is read to its end, to count its
  // lines; without, the reading stops at the first such line.
  std::size_t listed_at_most = 0;
  bool checked = false;
  std::size_t block_bytes = kLedgerBlockBytes;
  // Each unread line handed on as it is met rather than listed.
  const UnreadVisit* unread = nullptr;
};

ScanOptions checking(const LedgerCheck* check, std::size_t block_bytes = kLedgerBlockBytes) {
  ScanOptions options;
  options.listed_at_most = check != nullptr ? check->listed_at_most : 0;
  options.checked = check != nullptr;
  options.block_bytes = block_bytes;
  return options;
}

// Calls `visit` with each record of `range` that load_ledger would give,
// one Sale reused for all (a visitor may move it away), until it returns
// false; the rest is then only checked for UTF-8. One line is told from
// another by read_ledger_line, as in every reader and the rewrite.
template <typename Visit>
RangeRead scan_range(platform::File& file, FileRange range, const ScanOptions& options,
                     Visit visit) {
  RangeRead read;
  Sale scratch;
  std::string reason;
  // Past a visit that stopped, a line is only checked for UTF-8; past a
  // line that is not UTF-8, it is only counted.
  bool passing = false;
  const auto not_utf8 = [&] {
    read.not_utf8 = read.lines;
    passing = true;
    return options.checked;
  };
  const auto pass = [&](std::string_view line) {
    if (!read.not_utf8 && !is_valid_utf8(line)) return not_utf8();
    if (options.checked && is_blank(line)) ++read.blank;
    return true;
  };
  // Lines that are no record are few: they are told apart out of the way.
  const auto other = [&](LineKind kind) {
    switch (kind) {
      case LineKind::blank: ++read.blank; break;
      case LineKind::not_record:
        if (options.unread != nullptr) {
          (*options.unread)(read.lines, reason);
        } else if (read.listed.size() < options.listed_at_most) {
          read.listed.push_back({read.lines, std::move(reason)});
        }
        ++read.unread;
        break;
      case LineKind::not_utf8: return not_utf8();
      case LineKind::record: break;
    }
    return true;
  };
  const auto lines = for_each_line_in_blocks(
      file, options.block_bytes,
      [&](std::string_view line, bool) {
        ++read.lines;
        if (passing) return pass(line);
        if (options.wanted != nullptr) {
          if (const std::size_t head = unwanted_head(line, scratch, *options.wanted); head != 0) {
            return is_valid_utf8(line.substr(head)) || not_utf8();
          }
        }
        const LineKind kind = read_ledger_line(line, scratch, &reason);
        if (kind != LineKind::record) return other(kind);
        if (options.wanted == nullptr || (*options.wanted)(scratch.machine, scratch.reference)) {
          if constexpr (std::is_invocable_v<Visit&, Sale&, std::uint64_t>) {
            passing = !visit(scratch, read.lines);
          } else {
            passing = !visit(scratch);
          }
        }
        return true;
      },
      range);
  if (!lines) read.error = lines.error();
  return read;
}

// A check with nothing found yet.
LedgerCheck fresh_check(std::size_t listed_at_most) {
  LedgerCheck check;
  check.listed_at_most = listed_at_most;
  return check;
}

// A check of a ledger that could not be read at all.
LedgerCheck unreadable_check(std::size_t listed_at_most, IoError error) {
  LedgerCheck check = fresh_check(listed_at_most);
  check.unreadable = std::move(error);
  return check;
}

// The ranges' reads, one after another in the file, as one check: each
// range's lines are numbered on from the lines of the ranges before it.
LedgerCheck joined(std::span<RangeRead> reads, std::size_t listed_at_most) {
  LedgerCheck check = fresh_check(listed_at_most);
  std::uint64_t before = 0, blank = 0;
  for (RangeRead& read : reads) {
    if (read.error) return unreadable_check(listed_at_most, std::move(*read.error));
    if (read.not_utf8 && !check.not_utf8_line) check.not_utf8_line = before + *read.not_utf8;
    for (UnreadLine& line : read.listed) {
      if (check.unread.size() == listed_at_most) break;
      check.unread.push_back({before + line.number, std::move(line.reason)});
    }
    check.unread_count += read.unread;
    blank += read.blank;
    before += read.lines;
  }
  if (check.not_utf8_line) {
    check.unread.clear();
    check.unread_count = before - blank;
  }
  return check;
}

// The ledger opened for reading; nothing when there is none. A link that
// leads nowhere is not "none": the seller's ledger is somewhere else.
std::expected<std::optional<platform::File>, IoError> open_ledger(const LedgerOptions& given) {
  const std::string path = ledger_file(given);
  auto file = platform::open_to_read(path.c_str());
  if (file && !*file) {
    if (auto followed = platform::follow_links(path); !followed) {
      return std::unexpected(std::move(followed.error()));
    }
  }
  return file;
}

// The check of a ledger that open_ledger did not open.
LedgerCheck unopened_check(std::size_t listed_at_most,
                           std::expected<std::optional<platform::File>, IoError>& file) {
  return file ? fresh_check(listed_at_most)
              : unreadable_check(listed_at_most, std::move(file.error()));
}

// scan_ledger_in_parts, and check_ledger with no visitors at all.
bool scan_in_parts(std::span<const std::function<void(const Sale&)>> visitors, std::size_t parts,
                   LedgerCheck* check, const LedgerOptions& given) {
  const ScanOptions options = checking(check);
  auto file = open_ledger(given);
  if (!file || !*file) {
    if (check != nullptr) *check = unopened_check(options.listed_at_most, file);
    return false;
  }
  auto cuts = split_at_lines(**file, std::min(parts, reading_threads(given.reading_threads)));
  if (!cuts) {
    if (check != nullptr) *check = unreadable_check(options.listed_at_most, std::move(cuts.error()));
    return false;
  }
  std::vector<RangeRead> reads(cuts->size());
  run_at_once(cuts->size(), [&](std::size_t k) {
    reads[k] = scan_range(**file, (*cuts)[k], options, [&](const Sale& sale) {
      if (!visitors.empty()) visitors[k](sale);
      return true;
    });
  });
  const bool whole =
      std::all_of(reads.begin(), reads.end(), [](const RangeRead& read) { return read.whole(); });
  if (check != nullptr) *check = joined(reads, options.listed_at_most);
  return whole;
}

// Reads each of `parts` on a thread of its own, all at once, part k by
// visitors[k] with line numbers within the part.
std::vector<RangeRead> read_parts_numbered(platform::File& file,
                                           const std::vector<FileRange>& parts,
                                           const ScanOptions& options,
                                           std::span<const NumberedPartVisit> visitors,
                                           std::span<const UnreadVisit> unread = {}) {
  std::vector<RangeRead> reads(parts.size());
  run_at_once(parts.size(), [&](std::size_t k) {
    ScanOptions own = options;
    if (k < unread.size()) own.unread = &unread[k];
    reads[k] = scan_range(file, parts[k], own, [&](const Sale& sale, std::uint64_t line) {
      visitors[k](sale, line);
      return true;
    });
  });
  return reads;
}

bool all_whole(const std::vector<RangeRead>& reads) {
  return std::all_of(reads.begin(), reads.end(), [](const RangeRead& read) { return read.whole(); });
}

bool scan_numbered_in_parts(std::span<const NumberedPartVisit> visitors,
                            std::span<const UnreadVisit> unread,
                            std::vector<std::uint64_t>& part_lines, LedgerCheck& check,
                            const LedgerOptions& given) {
  part_lines.clear();
  const ScanOptions options = checking(&check);
  auto file = open_ledger(given);
  if (!file || !*file) {
    check = unopened_check(options.listed_at_most, file);
    return false;
  }
  auto cuts =
      split_at_lines(**file, std::min(visitors.size(), reading_threads(given.reading_threads)));
  if (!cuts) {
    check = unreadable_check(options.listed_at_most, std::move(cuts.error()));
    return false;
  }
  std::vector<RangeRead> reads = read_parts_numbered(**file, *cuts, options, visitors, unread);
  for (const RangeRead& read : reads) part_lines.push_back(read.lines);
  check = joined(reads, options.listed_at_most);
  return all_whole(reads);
}

// Reads `cuts` on up to visitors.size() threads at once, each taking the
// next range as soon as it is free, with a visitor of its own. A thread
// that has read a range waits for the ranges before it to be flushed,
// flushes it, and only then reads on, so a visitor holds one range at a
// time and the flushes go one at a time in file order, while the other
// threads read. No range is flushed from the first that is not whole; the
// ranges after it are only checked. True when all were whole; `reads` gets
// every range's read.
bool read_in_turns(platform::File& file, const std::vector<FileRange>& cuts,
                   const ScanOptions& options, std::span<const NumberedPartVisit> visitors,
                   std::size_t threads, const RangeFlush& flush, std::vector<RangeRead>& reads) {
  reads.assign(cuts.size(), RangeRead{});
  std::atomic<std::size_t> next{0};
  std::atomic<bool> broken{false};  // a range was not whole: stop visiting
  std::mutex turn;
  std::condition_variable turned;
  std::size_t flushed = 0;  // ranges, under `turn`
  bool whole = true;
  bool abandoned = false;  // a thread threw: nobody waits any longer
  std::uint64_t lines_before = 0;
  const auto work = [&](std::size_t k) {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= cuts.size()) return;
      const bool visiting = !broken.load();
      reads[i] = scan_range(file, cuts[i], options, [&](const Sale& sale, std::uint64_t line) {
        if (!visiting) return false;  // what is left is only checked
        visitors[k](sale, line);
        return true;
      });
      if (!reads[i].whole()) broken = true;
      std::unique_lock lock(turn);
      turned.wait(lock, [&] { return flushed == i || abandoned; });
      if (abandoned) return;
      whole = whole && reads[i].whole();
      if (whole) flush(k, lines_before);
      lines_before += reads[i].lines;
      ++flushed;
      turned.notify_all();
    }
  };
  run_at_once(std::min(threads, cuts.size()), [&](std::size_t k) {
    try {
      work(k);
    } catch (...) {
      {
        const std::lock_guard lock(turn);
        abandoned = true;
      }
      turned.notify_all();
      throw;
    }
  });
  return whole;
}

// `file` cut at line feeds into ranges of about `range_bytes`, the last
// ending where the file ends now, so that a later reading of the same
// ranges sees no line appended meanwhile.
std::expected<std::vector<FileRange>, IoError> ranges_of(platform::File& file,
                                                        std::uint64_t range_bytes) {
  const auto size = file.size();
  if (!size) return std::unexpected(size.error());
  const auto count = static_cast<std::size_t>(
      std::max<std::uint64_t>(*size / std::max<std::uint64_t>(range_bytes, 1), 1));
  auto cuts = split_at_lines(file, count);
  if (cuts) cuts->back().end = *size;
  return cuts;
}

bool scan_in_ranges(std::span<const NumberedPartVisit> measure, const MeasuredParts& measured,
                    std::span<const NumberedPartVisit> visitors, std::uint64_t range_bytes,
                    const RangeFlush& flush, LedgerCheck& check, const LedgerOptions& given) {
  const ScanOptions options = checking(&check);
  auto file = open_ledger(given);
  if (!file || !*file) {
    check = unopened_check(options.listed_at_most, file);
    return false;
  }
  // Both readings end where the ledger ended when it was opened; the file
  // stays open, so a ledger written over meanwhile is not seen either.
  auto cuts = ranges_of(**file, range_bytes);
  if (!cuts) {
    check = unreadable_check(options.listed_at_most, std::move(cuts.error()));
    return false;
  }
  std::vector<RangeRead> reads;
  if (!measure.empty()) {
    auto parts =
        split_at_lines(**file, std::min(measure.size(), reading_threads(given.reading_threads)));
    if (!parts) {
      check = unreadable_check(options.listed_at_most, std::move(parts.error()));
      return false;
    }
    parts->back().end = cuts->back().end;
    reads = read_parts_numbered(**file, *parts, options, measure);
    if (!all_whole(reads)) {
      check = joined(reads, options.listed_at_most);
      return false;
    }
    std::vector<std::uint64_t> part_lines;
    for (const RangeRead& read : reads) part_lines.push_back(read.lines);
    measured(part_lines);
  }
  const bool whole = read_in_turns(**file, *cuts, options, visitors,
                                   std::min(visitors.size(), reading_threads(given.reading_threads)),
                                   flush, reads);
  check = joined(reads, options.listed_at_most);
  return whole;
}

template <typename Visit>
bool scan(const Visit& visit, LedgerCheck* check, const LedgerOptions& given,
          const UnreadVisit* unread = nullptr) {
  ScanOptions options = checking(check);
  options.unread = unread;
  auto file = open_ledger(given);
  if (!file || !*file) {
    if (check != nullptr) *check = unopened_check(options.listed_at_most, file);
    return false;
  }
  RangeRead read = scan_range(**file, FileRange{}, options, visit);
  const bool whole = read.whole();
  if (check != nullptr) *check = joined(std::span(&read, 1), options.listed_at_most);
  return whole;
}

}  // namespace

std::size_t unwanted_head(std::string_view line, Sale& scratch, const Wanted& wanted) {
  const std::size_t head = fast_read_sale_head(line, scratch);
  return head != 0 && !wanted(scratch.machine, scratch.reference) ? head : 0;
}

std::vector<Sale> read_sales_in_blocks(platform::File& file, std::size_t block_bytes,
                                       LedgerCheck* check) {
  std::vector<Sale> sales;
  // Lines are rarely shorter than 128 bytes; reserving for that many saves
  // copying the records over and over as the list grows, and room never used
  // is never touched.
  if (const auto size = file.size()) sales.reserve(static_cast<std::size_t>(*size / 128 + 1));
  const ScanOptions options = checking(check, block_bytes);
  RangeRead read = scan_range(file, FileRange{}, options, [&](Sale& sale) {
    sales.push_back(std::move(sale));
    return true;
  });
  const bool whole = read.whole();
  if (check != nullptr) *check = joined(std::span(&read, 1), options.listed_at_most);
  if (!whole) return {};
  return sales;
}

std::vector<Sale> load_ledger(const LedgerOptions& given) {
  auto file = platform::open_regular_file(ledger_file(given).c_str());
  if (!file) return {};
  return read_sales_in_blocks(*file, kLedgerBlockBytes);
}

std::vector<Sale> load_ledger(LedgerCheck& check, const LedgerOptions& given) {
  auto file = open_ledger(given);
  if (!file || !*file) {
    check = unopened_check(check.listed_at_most, file);
    return {};
  }
  return read_sales_in_blocks(**file, kLedgerBlockBytes, &check);
}

bool scan_ledger(const std::function<bool(const Sale&)>& visit, const LedgerOptions& given) {
  return scan(visit, nullptr, given);
}

bool scan_ledger(const std::function<bool(const Sale&)>& visit, LedgerCheck& check,
                 const LedgerOptions& given) {
  return scan(visit, &check, given);
}

std::optional<Sale> find_first_sale(const Wanted& wanted, const LedgerOptions& given) {
  auto file = platform::open_regular_file(ledger_file(given).c_str());
  if (!file) return std::nullopt;
  const auto parts = split_at_lines(*file, reading_threads(given.reading_threads));
  if (!parts) return std::nullopt;
  // Each part stops at its own first match, then only checks the rest of
  // its bytes; the earliest part with a match has the answer.
  ScanOptions options;
  options.wanted = &wanted;
  std::vector<std::optional<Sale>> firsts(parts->size());
  std::vector<char> read(parts->size(), 0);  // not vector<bool>: threads write their own
  run_at_once(parts->size(), [&](std::size_t k) {
    read[k] = scan_range(*file, (*parts)[k], options, [&](const Sale& sale) {
                firsts[k] = sale;
                return false;
              }).whole();
  });
  if (!std::all_of(read.begin(), read.end(), [](char ok) { return ok != 0; })) return std::nullopt;
  for (auto& first : firsts) {
    if (first) return std::move(first);
  }
  return std::nullopt;
}

bool scan_ledger_in_parts(std::span<const std::function<void(const Sale&)>> visitors,
                          const LedgerOptions& given) {
  if (visitors.empty()) return false;
  return scan_in_parts(visitors, visitors.size(), nullptr, given);
}

bool scan_ledger_in_parts(std::span<const std::function<void(const Sale&)>> visitors,
                          LedgerCheck& check, const LedgerOptions& given) {
  if (visitors.empty()) {
    check = fresh_check(check.listed_at_most);
    return false;
  }
  return scan_in_parts(visitors, visitors.size(), &check, given);
}

bool scan_ledger_numbered(const NumberedVisit& visit, LedgerCheck& check,
                          const LedgerOptions& given) {
  return scan([&](const Sale& sale, std::uint64_t line) { return visit(sale, line); }, &check,
              given);
}

bool scan_ledger_numbered(const NumberedVisit& visit, const UnreadVisit& unread,
                          LedgerCheck& check, const LedgerOptions& given) {
  return scan([&](const Sale& sale, std::uint64_t line) { return visit(sale, line); }, &check,
              given, &unread);
}

bool scan_ledger_numbered_in_parts(std::span<const NumberedPartVisit> visitors,
                                   std::vector<std::uint64_t>& part_lines, LedgerCheck& check,
                                   const LedgerOptions& given) {
  if (visitors.empty()) {
    part_lines.clear();
    check = fresh_check(check.listed_at_most);
    return false;
  }
  return scan_numbered_in_parts(visitors, {}, part_lines, check, given);
}

bool scan_ledger_numbered_in_parts(std::span<const NumberedPartVisit> visitors,
                                   std::span<const UnreadVisit> unread,
                                   std::vector<std::uint64_t>& part_lines, LedgerCheck& check,
                                   const LedgerOptions& given) {
  if (visitors.empty() || unread.size() != visitors.size()) {
    part_lines.clear();
    check = fresh_check(check.listed_at_most);
    return false;
  }
  return scan_numbered_in_parts(visitors, unread, part_lines, check, given);
}

bool scan_ledger_in_ranges(std::span<const NumberedPartVisit> visitors, std::uint64_t range_bytes,
                           const RangeFlush& flush, LedgerCheck& check,
                           const LedgerOptions& given) {
  if (visitors.empty()) {
    check = fresh_check(check.listed_at_most);
    return false;
  }
  return scan_in_ranges({}, {}, visitors, range_bytes, flush, check, given);
}

bool scan_ledger_measured_in_ranges(std::span<const NumberedPartVisit> measure,
                                    const MeasuredParts& measured,
                                    std::span<const NumberedPartVisit> visitors,
                                    std::uint64_t range_bytes, const RangeFlush& flush,
                                    LedgerCheck& check, const LedgerOptions& given) {
  if (measure.empty() || visitors.empty()) {
    check = fresh_check(check.listed_at_most);
    return false;
  }
  return scan_in_ranges(measure, measured, visitors, range_bytes, flush, check, given);
}

LedgerCheck check_ledger(std::size_t listed_at_most, const LedgerOptions& given) {
  LedgerCheck check = fresh_check(listed_at_most);
  scan_in_parts({}, SIZE_MAX, &check, given);
  return check;
}

}  // namespace vendor_ledger
