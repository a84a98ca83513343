// `sales-books check`: every line not counted, and sales that look doubled.
// Exit status 1 when it finds anything, for a scheduled job.
#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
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
struct SaleKey {
  std::size_t hash;
  std::uint64_t line;
  std::string_view bytes;
};

struct alignas(64) KeyPart {
  TextBlocks texts;
  std::vector<SaleKey> keys;
  std::string scratch;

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
};

struct Problem {
  std::uint64_t line;
  std::string reason;
};

// The conflict copies a sync service left beside the ledger that hold
// sales or payments it lacks, one line each; a copy that cannot be read is
// told too, as it may hold any.
std::string copies_with_news() {
  const auto copies = vendor_ledger::find_conflict_copies();
  if (copies.empty()) return {};
  const std::vector<vendor_ledger::Sale> ledger = vendor_ledger::load_ledger();
  std::string text;
  for (const vendor_ledger::ConflictCopy& copy : copies) {
    const auto news = vendor_ledger::compare_copy_file(copy.path, ledger);
    if (!news) {
      text += "Conflict copy " + terminal_name(copy.path) + " could not be read: " +
              terminal_name(news.error().text) + "\n";
    } else if (news->anything_new()) {
      text += "Conflict copy " + terminal_name(copy.path) + " holds " +
              std::to_string(news->sales.size()) + " sales and " +
              std::to_string(news->payments.size()) + " payments that " +
              vendor_ledger::kLedgerFile + " does not: run `sales-books merge`.\n";
    }
  }
  return text;
}

}  // namespace

int run_check(const Run& run) {
  const auto listing = read_listing_options(run, "check", {});
  if (!listing) return kUsage;
  std::vector<KeyPart> parts(kMostParts);
  vendor_ledger::LedgerCheck check;
  check.listed_at_most = std::numeric_limits<std::size_t>::max();
  const auto before = read_books_in_parts(parts, check);
  if (!before) {
    run.console.write(Stream::err, before.error());
    return kFailed;
  }
  std::vector<Problem> problems;
  for (vendor_ledger::UnreadLine& line : check.unread) {
    problems.push_back({line.number, std::move(line.reason)});
  }
  // The keys in file order, each looked for among those before it in an
  // open table of places: a later line of a sale names its first.
  std::size_t count = 0;
  for (std::size_t k = 0; k < before->size(); ++k) count += parts[k].keys.size();
  std::vector<const SaleKey*> table(std::bit_ceil(2 * count + 1), nullptr);
  const std::size_t mask = table.size() - 1;
  for (std::size_t k = 0; k < before->size(); ++k) {
    for (SaleKey& key : parts[k].keys) {
      key.line += (*before)[k];
      std::size_t at = key.hash & mask;
      for (; table[at] != nullptr; at = (at + 1) & mask) {
        if (table[at]->hash == key.hash && table[at]->bytes == key.bytes) break;
      }
      if (table[at] == nullptr) {
        table[at] = &key;
        continue;
      }
      problems.push_back({key.line, "the same sale as line " + std::to_string(table[at]->line) +
                                        " (issued, installation number and reference)"});
    }
  }
  std::sort(problems.begin(), problems.end(),
            [](const Problem& a, const Problem& b) { return a.line < b.line; });

  const std::string copies = copies_with_news();
  if (problems.empty() && listing->format == Format::text) {
    run.console.write(Stream::out, "Every line of " + std::string(vendor_ledger::kLedgerFile) +
                                       " is counted, and no sale is there twice.\n" + copies);
    return copies.empty() ? kDone : kFailed;
  }
  TableWriter out(listing->format, kColumns, run.console);
  for (const Problem& problem : problems) {
    out.row({Value::number(static_cast<std::int64_t>(problem.line)), Value::stored(problem.reason)});
  }
  out.finish();
  // A listing in CSV or JSON keeps its one shape: the copies go to standard
  // error there.
  if (!copies.empty()) {
    run.console.write(listing->format == Format::text ? Stream::out : Stream::err, copies);
  }
  return problems.empty() && copies.empty() ? kDone : kFailed;
}

}  // namespace sales
