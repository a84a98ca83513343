// What a conflict copy holds that the ledger lacks. The two sides agree on
// every sale they both saw recorded; what one side changed since is a sale
// added at the end or a `paid` stamped into a line, so a sale is known by
// every field but `paid`.
#include "vendor_ledger/store/copy_compare.hpp"

#include <cerrno>
#include <string>
#include <unordered_map>

#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/platform/platform.hpp"
#include "vendor_ledger/store/ledger_paths.hpp"

namespace vendor_ledger {
namespace {

// Every field but `paid`, as one text.
std::string sale_key(Sale sale) {
  sale.paid.reset();
  return sale_json(sale);
}

}  // namespace

Comparison compare_records(std::string_view copy_text, std::span<const Sale> ledger) {
  // The ledger's records not yet matched, by key, each list latest first so
  // that the earliest is taken from its back.
  std::unordered_map<std::string, std::vector<std::size_t>> unmatched;
  unmatched.reserve(ledger.size());
  for (std::size_t i = ledger.size(); i-- > 0;) unmatched[sale_key(ledger[i])].push_back(i);

  Comparison result;
  CopyNews& news = result.news;
  std::uint64_t number = 0;
  Sale sale;
  std::string reason;
  for_each_line(copy_text, [&](std::string_view line, bool) {
    ++number;
    reason.clear();
    switch (read_ledger_line(line, sale, &reason)) {
      case LineKind::blank: return;
      case LineKind::not_utf8: news.unread.push_back({number, "not UTF-8 text"}); return;
      case LineKind::not_record: news.unread.push_back({number, reason}); return;
      case LineKind::record: break;
    }
    const auto found = unmatched.find(sale_key(sale));
    if (found == unmatched.end() || found->second.empty()) {
      news.sales.push_back({sale, std::string(line), number});
      return;
    }
    const std::size_t i = found->second.back();
    found->second.pop_back();
    if (!sale.paid || sale.paid == ledger[i].paid) return;
    if (ledger[i].paid) {
      news.other_stamps.push_back({sale, std::string(line), number});
    } else {
      news.payments.push_back({sale, std::string(line), number});
      result.paid_records.push_back(i);
    }
  });
  return result;
}

CopyNews compare_copy(std::string_view copy_text, std::span<const Sale> ledger) {
  return compare_records(copy_text, ledger).news;
}

std::expected<std::string, IoError> read_copy(const std::string& path) {
  auto opened = platform::open_to_read(path.c_str());
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!*opened) return std::unexpected(platform::os_error(ENOENT));
  return (*opened)->read_from(0);
}

std::expected<CopyNews, IoError> compare_copy_file(const std::string& path,
                                                   std::span<const Sale> ledger) {
  const auto text = read_copy(path);
  if (!text) return std::unexpected(text.error());
  return compare_copy(*text, ledger);
}

std::expected<CopyNews, IoError> compare_copy_file(const std::string& path,
                                                   const LedgerOptions& options) {
  const auto text = read_copy(path);
  if (!text) return std::unexpected(text.error());
  const std::vector<Sale> ledger = load_ledger(options);
  return compare_copy(*text, ledger);
}

}  // namespace vendor_ledger
