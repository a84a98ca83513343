#include <cstring>

#include "vendor_ledger/platform.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {
namespace {

// Rewrites go out in blocks of this size rather than a write per record.
constexpr std::size_t kWriteBlock = 1 << 16;

bool is_blank(std::string_view line) {
  if (!line.empty() && (line.front() == '{' || line.front() == '[')) return false;
  return trim_white_space(line).empty();
}

// Calls `visit` with each line, without its line feed and without one
// carriage return standing just before that line feed.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const void* found = std::memchr(text.data(), '\n', text.size());
    if (found == nullptr) {
      visit(text);
      return;
    }
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
    text.remove_prefix(end + 1);
  }
}

// A record whose texts are not UTF-8 would be written with replacement
// characters: refuse it rather than store something other than was given.
std::expected<void, IoError> check_writable(const Sale& sale) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"machine", &sale.machine}, {"name", &sale.name}, {"reference", &sale.reference},
      {"plan", &sale.plan},       {"note", &sale.note}};
  for (const auto& [field, text] : texts) {
    if (!is_valid_utf8(*text)) {
      return std::unexpected(IoError{IoErrorKind::invalid_data,
                                     std::string("invalid UTF-8 in field `") + field + "`"});
    }
  }
  return {};
}

}  // namespace

std::vector<Sale> load_ledger() {
  const std::optional<std::string> text = platform::read_regular_file(kLedgerFile);
  if (!text || !is_valid_utf8(*text)) return {};
  std::vector<Sale> sales;
  for_each_line(*text, [&](std::string_view line) {
    if (is_blank(line)) return;
    if (auto sale = parse_sale_line(line)) sales.push_back(std::move(*sale));
  });
  return sales;
}

std::expected<void, IoError> save_ledger(std::span<const Sale> sales) {
  for (const Sale& sale : sales) {
    if (auto ok = check_writable(sale); !ok) return ok;
  }
  auto file = platform::create_for_rewrite(kLedgerTempFile, kLedgerFile);
  if (!file) return std::unexpected(std::move(file.error()));

  std::string block;
  block.reserve(kWriteBlock + 1024);
  for (const Sale& sale : sales) {
    block += sale_json(sale);
    block += '\n';
    if (block.size() >= kWriteBlock) {
      if (auto written = file->write_all(block); !written) return written;
      block.clear();
    }
  }
  if (auto written = file->write_all(block); !written) return written;
  if (auto synced = file->sync(); !synced) return synced;
  if (auto closed = file->close(); !closed) return closed;
  if (auto renamed = platform::rename_replace(kLedgerTempFile, kLedgerFile); !renamed) {
    return renamed;
  }
  return platform::sync_directory();
}

std::expected<void, IoError> append_sale(const Sale& sale) {
  if (auto ok = check_writable(sale); !ok) return ok;
  std::string line = sale_json(sale);
  line += '\n';

  auto opened = platform::open_for_append(kLedgerFile);
  if (!opened) return std::unexpected(std::move(opened.error()));
  platform::File& file = opened->file;

  // A hand-edited ledger may end without a line feed; without one first the
  // new record would join that last line and both would be unreadable.
  const auto last = file.last_byte();
  if (!last) return std::unexpected(last.error());
  if (last->has_value() && **last != '\n') line.insert(line.begin(), '\n');

  if (auto written = file.write_all(line); !written) return written;
  if (auto synced = file.sync(); !synced) return synced;
  if (auto closed = file.close(); !closed) return closed;
  if (opened->created) return platform::sync_directory();
  return {};
}

}  // namespace vendor_ledger
