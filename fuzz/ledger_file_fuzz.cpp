// Any bytes as a whole ledger file: loading never crashes, every reader
// tells alike the lines it did not count, and marking the first record paid
// changes only that record's line, which reads back as the old record with
// its payment; every other line keeps its bytes, whatever the file holds. The one-pass rewrite, in one piece and in parts read by
// threads, leaves exactly the same bytes as the one that holds every record.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/format/sale_format.hpp"

#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/store/ledger_read.hpp"
#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/store/file_replacer.hpp"

namespace vl = vendor_ledger;

namespace {

void write_ledger(const std::uint8_t* bytes, std::size_t size) {
  std::FILE* file = std::fopen(vl::kLedgerFile, "wb");
  if (file == nullptr) __builtin_trap();
  if (size != 0 && std::fwrite(bytes, 1, size, file) != size) __builtin_trap();
  if (std::fclose(file) != 0) __builtin_trap();
}

std::string read_ledger() {
  std::string text;
  std::FILE* file = std::fopen(vl::kLedgerFile, "rb");
  if (file == nullptr) __builtin_trap();
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  std::fclose(file);
  return text;
}

// Most inputs end in an unfinished line; nobody is writing it here, and
// nobody appends late.
vl::LedgerOptions rewrite_options() {
  vl::LedgerOptions options;
  options.unfinished_line_patience = std::chrono::milliseconds(0);
  options.late_line_patience = std::chrono::milliseconds(0);
  return options;
}

// Marks the first record paid with update_first_sale, reading the ledger in
// parts as small as a line when `in_parts`.
std::expected<vl::Written, vl::IoError> mark_first_in_one_pass(bool in_parts) {
  vl::LedgerOptions options = rewrite_options();
  options.reading_threads = in_parts ? 3 : 0;
  vl::set_smallest_reading_part(in_parts ? 1 : std::uint64_t{4} << 20);
  return vl::update_first_sale([](const vl::Sale&) { return true; },
                               [](vl::Sale& sale) {
                                 sale.paid = 7;
                                 return true;
                               },
                               options);
}

// The text's lines, each with its line feed; the last as it stands.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t taken = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, taken));
    text.remove_prefix(taken);
  }
  return lines;
}

// A line without its line end, as the ledger's readers cut it.
std::string_view text_of(std::string_view line) {
  if (!line.ends_with('\n')) return line;
  line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// `after` is `before` with only the first record's line changed, to one
// that reads as `paid`, its line end kept; a last line without a line feed
// may have gained one.
void expect_only_the_first_record_changed(std::string_view before, std::string_view after,
                                          const vl::Sale& paid) {
  const auto old_lines = lines_of(before), new_lines = lines_of(after);
  if (old_lines.size() != new_lines.size()) __builtin_trap();
  bool found = false;
  vl::Sale scratch;
  for (std::size_t k = 0; k < old_lines.size(); ++k) {
    const std::string_view old_line = old_lines[k], new_line = new_lines[k];
    const bool record = !found && vl::read_ledger_line(text_of(old_line), scratch) ==
                                      vl::LineKind::record;
    if (!record) {
      const bool gained_line_feed = k + 1 == old_lines.size() && !old_line.ends_with('\n') &&
                                    new_line.size() == old_line.size() + 1 &&
                                    new_line.starts_with(old_line) && new_line.ends_with('\n');
      if (new_line != old_line && !gained_line_feed) __builtin_trap();
      continue;
    }
    found = true;
    // Its line end as it was; a last line without one gains a line feed.
    const std::string_view old_end = old_line.substr(text_of(old_line).size());
    const std::string_view end = old_end.empty() ? "\n" : old_end;
    if (!new_line.ends_with(end)) __builtin_trap();
    const auto read = vl::parse_sale_line(new_line.substr(0, new_line.size() - end.size()));
    if (!read || *read != paid) __builtin_trap();
  }
  if (!found) __builtin_trap();
}

// What every reader must say it did not count in `text`, worked out line
// by line with the full reader alone.
vl::LedgerCheck expected_check(std::string_view text) {
  vl::LedgerCheck check;
  std::uint64_t number = 0, not_blank = 0;
  vl::for_each_line(text, [&](std::string_view line, bool) {
    ++number;
    const bool blank = vl::is_blank(line);
    if (!blank) ++not_blank;
    if (!vl::is_valid_utf8(line)) {
      if (!check.not_utf8_line) check.not_utf8_line = number;
      return;
    }
    if (blank) return;
    if (auto parsed = vl::read_sale_line(line); !parsed) {
      ++check.unread_count;
      if (check.unread.size() < check.listed_at_most) {
        check.unread.push_back({number, std::move(parsed.error().plain)});
      }
    }
  });
  if (check.not_utf8_line) {
    check.unread.clear();
    check.unread_count = not_blank;
  }
  return check;
}

// Every reader that tells what it did not count tells `text`'s lines alike,
// numbered through the file also when threads read it in parts as small as
// a line.
void expect_every_reader_tells_the_same(std::string_view text) {
  const vl::LedgerCheck expected = expected_check(text);
  for (const bool in_parts : {false, true}) {
    vl::LedgerOptions options;
    options.reading_threads = in_parts ? 3 : 0;
    vl::set_smallest_reading_part(in_parts ? 1 : std::uint64_t{4} << 20);
    vl::LedgerCheck loaded;
    vl::load_ledger(loaded, options);
    if (loaded != expected) __builtin_trap();
    const std::vector<std::function<void(const vl::Sale&)>> visitors(3, [](const vl::Sale&) {});
    vl::LedgerCheck scanned;
    vl::scan_ledger_in_parts(visitors, scanned, options);
    if (scanned != expected || vl::check_ledger(10, options) != expected) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Work in a directory of our own, in memory where there is such a place.
  char pattern[] = "/dev/shm/ledger-fuzz-XXXXXX";
  char fallback[] = "/tmp/ledger-fuzz-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr) dir = ::mkdtemp(fallback);
  if (dir == nullptr || ::chdir(dir) != 0) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  write_ledger(bytes, size);
  expect_every_reader_tells_the_same(std::string_view(reinterpret_cast<const char*>(bytes), size));
  std::vector<vl::Sale> before = vl::load_ledger();

  const auto updated = vl::update_ledger([](std::vector<vl::Sale>& sales) {
    if (sales.empty()) return false;
    sales.front().paid = 7;
    return true;
  }, rewrite_options());
  if (!updated || updated->changed != !before.empty()) __builtin_trap();
  if (before.empty()) return 0;

  // Reading the rewritten ledger gives the same records, the first one paid.
  before.front().paid = 7;
  if (vl::load_ledger() != before) __builtin_trap();

  const std::string rewritten = read_ledger();
  expect_only_the_first_record_changed(
      std::string_view(reinterpret_cast<const char*>(bytes), size), rewritten, before.front());
  for (const bool in_parts : {false, true}) {
    write_ledger(bytes, size);
    const auto one_pass = mark_first_in_one_pass(in_parts);
    if (!one_pass || !*one_pass || read_ledger() != rewritten) __builtin_trap();
  }
  return 0;
}
