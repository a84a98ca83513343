// `sales-books check`: every line not counted, and sales that look doubled.
// Exit status 1 when it finds anything, for a scheduled job.
#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "books.hpp"
#include "command_list.hpp"
#include "listing.hpp"
#include "terminal_text.hpp"
#include "text_blocks.hpp"

namespace sales {
namespace {

constexpr Column kColumns[] = {
    {"LINE", "line", Align::right},
    {"PROBLEM", "reason", Align::left},
};

// What makes two lines the same sale: the same moment, installation number
// and reference. A sale's key is kept as bytes, the moment first, then the
// installation number's length and both texts, so that two keys are the
// same sale exactly when their bytes are the same.
struct Problem {
  std::uint64_t line;
  std::string reason;
};

// How many bytes of the lines that are no record each part keeps, so that
// a ledger with a few is read once; one with more is read again in order,
// each line written as it is met.
constexpr std::size_t kKeptReasons = std::size_t{1} << 20;

struct SaleKey {
  std::size_t hash;
  std::uint64_t line;
  std::string_view bytes;
};

struct alignas(64) KeyPart {
  TextBlocks texts;
  std::vector<SaleKey> keys;
  std::string scratch;
  // The part's lines that are no record: how many, the last, and the first
  // of them with their reasons while they fit in kKeptReasons bytes.
  std::uint64_t unread = 0, last_unread = 0;
  std::vector<Problem> kept;
  std::size_t kept_bytes = 0;
  bool all_kept = true;

  void add(const vendor_ledger::Sale& sale, std::uint64_t line) {
    scratch.clear();
    const std::uint64_t machine_size = sale.machine.size();
    scratch.append(reinterpret_cast<const char*>(&sale.issued), sizeof sale.issued);
    scratch.append(reinterpret_cast<const char*>(&machine_size), sizeof machine_size);
    scratch += sale.machine;
    scratch += sale.reference;
    const std::string_view bytes = texts.keep(scratch);
    keys.push_back({std::hash<std::string_view>()(bytes), line, bytes});
  }

  void add_unread(std::uint64_t line, std::string_view reason) {
    ++unread;
    last_unread = line;
    if (!all_kept) return;
    kept_bytes += reason.size() + sizeof(Problem);
    if (kept_bytes > kKeptReasons) {
      all_kept = false;
      kept = {};
      return;
    }
    kept.push_back({line, std::string(reason)});
  }
};

// A sale on `line` that is the same as the one on `first`.
struct Double {
  std::uint64_t line, first;
};

// Writes the problems in line order as they come: the lines that are no
// record, each with the doubled sales before it.
class ProblemWriter {
 public:
  ProblemWriter(TableWriter& out, Format format, std::span<const Double> doubles)
      : out_(out), format_(format), doubles_(doubles) {}

  void unread(std::uint64_t line, std::string_view reason) {
    doubles_before(line);
    put(line, reason);
  }
  void rest() { doubles_before(UINT64_MAX); }

 private:
  void doubles_before(std::uint64_t line) {
    for (; next_ < doubles_.size() && doubles_[next_].line < line; ++next_) {
      put(doubles_[next_].line, "the same sale as line " + std::to_string(doubles_[next_].first) +
                                    " (issued, installation number and reference)");
    }
  }
  void put(std::uint64_t line, std::string_view reason) {
    const Value rest[] = {Value::stored(reason)};
    after_.clear();
    if (format_ == Format::text) {
      out_.append_text_after_first(after_, rest, scratch_);
    } else {
      out_.append_after_first(after_, rest);
    }
    out_.put_row(static_cast<std::int64_t>(line), after_);
  }

  TableWriter& out_;
  Format format_;
  std::span<const Double> doubles_;
  std::size_t next_ = 0;
  std::string after_, scratch_;
};

// What check says of the files beside the ledger that hold sales or
// payments it lacks: the conflict copies a sync service left, one line
// each (a copy that cannot be read is told too, as it may hold any), and
// the files only named like one, which are never taken for copies and so
// leave the exit status alone (a seller's own test file would otherwise
// fail every scheduled check). The ledger is read for them all once, and
// only when there are any.
struct CopyNotes {
  std::string copies, look_alikes;
};

CopyNotes copies_with_news() {
  std::vector<vendor_ledger::ConflictCopy> files = vendor_ledger::find_conflict_copies();
  const std::size_t copies = files.size();
  for (vendor_ledger::ConflictCopy& file : vendor_ledger::find_look_alikes()) {
    files.push_back(std::move(file));
  }
  const auto counted = vendor_ledger::count_copy_news(files);
  CopyNotes notes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = terminal_name(files[i].path);
    if (i < copies && !counted[i]) {
      notes.copies += "Conflict copy " + path + " could not be read: " +
                      terminal_name(counted[i].error().text) + "\n";
    } else if (i < copies && counted[i]->anything_new()) {
      notes.copies += "Conflict copy " + path + " holds " + std::to_string(counted[i]->sales) +
                      " sales and " + std::to_string(counted[i]->payments) + " payments that " +
                      vendor_ledger::kLedgerFile + " does not: run `sales-books merge`.\n";
    } else if (i >= copies && counted[i] && counted[i]->anything_new()) {
      notes.look_alikes += path + " is named like a copy of " + vendor_ledger::kLedgerFile +
                           " but not as a sync service names one, and holds " +
                           std::to_string(counted[i]->sales) + " sales and " +
                           std::to_string(counted[i]->payments) + " payments that " +
                           vendor_ledger::kLedgerFile +
                           " does not: if it is a copy, run `sales-books merge " + path + "`.\n";
    }
  }
  return notes;
}

}  // namespace

int run_check(const Run& run) {
  const auto listing = read_listing_options(run, "check", {});
  if (!listing) return kUsage;
  // What the conflict copies hold, told last: found first, so that the
  // ledger's digests are let go before the keys are kept.
  const CopyNotes notes = copies_with_news();
  const std::string& copies = notes.copies;
  const std::string& look_alikes = notes.look_alikes;
  std::vector<Double> doubles;
  std::uint64_t unread = 0, last = 0, lines = 0;
  bool all_kept = true;
  std::vector<Problem> kept;
  {
    std::vector<KeyPart> parts(kMostParts);
    std::vector<vendor_ledger::NumberedPartVisit> visitors;
    std::vector<vendor_ledger::UnreadVisit> unread_visitors;
    for (KeyPart& part : parts) {
      visitors.emplace_back(
          [&part](const vendor_ledger::Sale& sale, std::uint64_t line) { part.add(sale, line); });
      unread_visitors.emplace_back(
          [&part](std::uint64_t line, std::string_view reason) { part.add_unread(line, reason); });
    }
    vendor_ledger::LedgerCheck check;
    check.listed_at_most = 0;
    std::vector<std::uint64_t> part_lines;
    if (!vendor_ledger::scan_ledger_numbered_in_parts(visitors, unread_visitors, part_lines,
                                                      check)) {
      run.console.write(Stream::err, unreadable_books(check));
      return kFailed;
    }
    // The keys in file order, each looked for among those before it in an
    // open table of places: a later line of a sale names its first.
    std::size_t count = 0;
    for (std::size_t k = 0; k < part_lines.size(); ++k) count += parts[k].keys.size();
    std::vector<const SaleKey*> table(std::bit_ceil(2 * count + 1), nullptr);
    const std::size_t mask = table.size() - 1;
    for (std::size_t k = 0; k < part_lines.size(); ++k) {
      KeyPart& part = parts[k];
      for (SaleKey& key : part.keys) {
        key.line += lines;
        std::size_t at = key.hash & mask;
        for (; table[at] != nullptr; at = (at + 1) & mask) {
          if (table[at]->hash == key.hash && table[at]->bytes == key.bytes) break;
        }
        if (table[at] == nullptr) {
          table[at] = &key;
          continue;
        }
        doubles.push_back({key.line, table[at]->line});
      }
      unread += part.unread;
      if (part.unread > 0) last = lines + part.last_unread;
      all_kept = all_kept && part.all_kept;
      for (Problem& problem : part.kept) {
        kept.push_back({lines + problem.line, std::move(problem.reason)});
      }
      lines += part_lines[k];
    }
  }  // the keys are let go before anything is written
  if (!all_kept) kept = {};

  if (unread == 0 && doubles.empty() && listing->format == Format::text) {
    run.console.write(Stream::out, "Every line of " + std::string(vendor_ledger::kLedgerFile) +
                                       " is counted, and no sale is there twice.\n" + copies +
                                       look_alikes);
    return copies.empty() ? kDone : kFailed;
  }
  TableWriter out(listing->format, kColumns, run.console);
  // The line column is as wide as the last problem's number.
  if (!doubles.empty()) last = std::max(last, doubles.back().line);
  const std::size_t widths[] = {std::to_string(last).size(), 0};
  out.widen(widths);
  ProblemWriter problems(out, listing->format, doubles);
  if (all_kept) {
    for (const Problem& problem : kept) problems.unread(problem.line, problem.reason);
  } else {
    // Read again in order, over the lines the first reading counted.
    vendor_ledger::LedgerCheck again;
    again.listed_at_most = 0;
    const bool read = vendor_ledger::scan_ledger_numbered(
        [](const vendor_ledger::Sale&, std::uint64_t) { return true; },
        [&](std::uint64_t line, std::string_view reason) {
          if (line <= lines) problems.unread(line, reason);
        },
        again);
    if (!read) {
      out.finish();
      run.console.write(Stream::err, unreadable_books(again));
      return kFailed;
    }
  }
  problems.rest();
  out.finish();
  // A listing in CSV or JSON keeps its one shape: the copies go to standard
  // error there.
  if (!copies.empty() || !look_alikes.empty()) {
    run.console.write(listing->format == Format::text ? Stream::out : Stream::err,
                      copies + look_alikes);
  }
  return unread == 0 && doubles.empty() && copies.empty() ? kDone : kFailed;
}

}  // namespace sales
