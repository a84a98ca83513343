// `sales-books check`: every line not counted, and sales that look doubled.
// Exit status 1 when it finds anything, for a scheduled job.
#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <string_view>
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
  std::deque<SaleKey> keys;  // grown without moving what it holds
  void add(const vendor_ledger::Sale& sale, std::uint64_t line) {
    keys.push_back({sale.issued, sale.machine, sale.reference, line});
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
      text += "Conflict copy " + terminal_text(copy.path) + " could not be read: " +
              terminal_text(news.error().text) + "\n";
    } else if (news->anything_new()) {
      text += "Conflict copy " + terminal_text(copy.path) + " holds " +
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
  // The keys stay in their parts; only pointers to them are sorted.
  std::vector<const SaleKey*> keys;
  for (std::size_t k = 0; k < before->size(); ++k) {
    for (SaleKey& key : parts[k].keys) {
      key.line += (*before)[k];
      keys.push_back(&key);
    }
  }
  // Sorted by a hash of the key, then the key itself where hashes are
  // equal: a million keys sort as small pairs, and equal keys still meet.
  struct Slot {
    std::size_t hash;
    std::uint32_t index;
  };
  std::vector<Slot> slots;
  slots.reserve(keys.size());
  const std::hash<std::string_view> hasher;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const SaleKey& key = *keys[i];
    const std::size_t hash = hasher(key.machine) ^ (hasher(key.reference) * 31) ^
                             std::hash<std::int64_t>{}(key.issued) * 0x9E3779B97F4A7C15ull;
    slots.push_back({hash, static_cast<std::uint32_t>(i)});
  }
  std::sort(slots.begin(), slots.end(), [&](const Slot& a, const Slot& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    const SaleKey &x = *keys[a.index], &y = *keys[b.index];
    if (x.issued != y.issued) return x.issued < y.issued;
    if (x.machine != y.machine) return x.machine < y.machine;
    if (x.reference != y.reference) return x.reference < y.reference;
    return x.line < y.line;
  });

  std::vector<Problem> problems;
  for (vendor_ledger::UnreadLine& line : check.unread) {
    problems.push_back({line.number, std::move(line.reason)});
  }
  // Each later line of a group names the group's first.
  for (std::size_t i = 1, first = 0; i < slots.size(); ++i) {
    const SaleKey &key = *keys[slots[i].index], &head = *keys[slots[first].index];
    if (!key.same_sale(head)) {
      first = i;
      continue;
    }
    problems.push_back({key.line, "the same sale as line " + std::to_string(head.line) +
                                      " (issued, installation number and reference)"});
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
