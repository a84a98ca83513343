// `sales-books check`: every line not counted, and sales that look doubled.
// Exit status 1 when it finds anything, for a scheduled job.
#include <algorithm>
#include <limits>
#include <vector>

#include "books.hpp"
#include "command_list.hpp"
#include "listing.hpp"
#include "terminal_text.hpp"

namespace sales {
namespace {

constexpr Column kColumns[] = {
    {"LINE", "line", Align::right},
    {"PROBLEM", "reason", Align::left},
};

// What makes two lines the same sale: the same moment, installation number
// and reference.
struct SaleKey {
  std::int64_t issued;
  std::string machine, reference;
  std::uint64_t line;

  bool same_sale(const SaleKey& other) const {
    return issued == other.issued && machine == other.machine && reference == other.reference;
  }
};

struct KeyPart {
  std::vector<SaleKey> keys;
  void add(const vendor_ledger::Sale& sale, std::uint64_t line) {
    keys.push_back({sale.issued, sale.machine, sale.reference, line});
  }
};

struct Problem {
  std::uint64_t line;
  std::string reason;
};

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
  std::vector<SaleKey> keys;
  for (std::size_t k = 0; k < before->size(); ++k) {
    for (SaleKey& key : parts[k].keys) {
      key.line += (*before)[k];
      keys.push_back(std::move(key));
    }
  }
  parts.clear();
  std::sort(keys.begin(), keys.end(), [](const SaleKey& a, const SaleKey& b) {
    if (a.issued != b.issued) return a.issued < b.issued;
    if (a.machine != b.machine) return a.machine < b.machine;
    if (a.reference != b.reference) return a.reference < b.reference;
    return a.line < b.line;
  });

  std::vector<Problem> problems;
  for (vendor_ledger::UnreadLine& line : check.unread) {
    problems.push_back({line.number, "not a record: " + std::move(line.reason)});
  }
  // Each later line of a group names the group's first.
  for (std::size_t i = 1, first = 0; i < keys.size(); ++i) {
    if (!keys[i].same_sale(keys[first])) {
      first = i;
      continue;
    }
    problems.push_back({keys[i].line, "the same sale as line " + std::to_string(keys[first].line) +
                                          " (issued, installation number and reference)"});
  }
  std::sort(problems.begin(), problems.end(),
            [](const Problem& a, const Problem& b) { return a.line < b.line; });

  if (problems.empty() && listing->format == Format::text) {
    run.console.write(Stream::out, "Every line of " + std::string(vendor_ledger::kLedgerFile) +
                                       " is counted, and no sale is there twice.\n");
    return kDone;
  }
  TableWriter out(listing->format, kColumns, run.console);
  for (const Problem& problem : problems) {
    out.row({Value::number(static_cast<std::int64_t>(problem.line)), Value::stored(problem.reason)});
  }
  out.finish();
  return problems.empty() ? kDone : kFailed;
}

}  // namespace sales
