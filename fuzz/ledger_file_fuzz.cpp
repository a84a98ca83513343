// Any bytes as a whole ledger file: loading never crashes, and marking the
// first record paid rewrites the ledger without losing or changing anything
// else, whatever else the file holds. The one-pass rewrite, in one piece and
// in parts read by threads, leaves exactly the same bytes as the one that
// holds every record.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/ledger_blocks.hpp"
#include "vendor_ledger/ledger_writer.hpp"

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

// Marks the first record paid with update_first_sale, reading the ledger in
// parts as small as a line when `in_parts`.
std::expected<bool, vl::IoError> mark_first_in_one_pass(bool in_parts) {
  vl::set_reading_threads(in_parts ? 3 : 0);
  vl::set_smallest_reading_part(in_parts ? 1 : std::uint64_t{4} << 20);
  return vl::update_first_sale([](const vl::Sale&) { return true; },
                               [](vl::Sale& sale) {
                                 sale.paid = 7;
                                 return true;
                               });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Work in a directory of our own, in memory where there is such a place.
  char pattern[] = "/dev/shm/ledger-fuzz-XXXXXX";
  char fallback[] = "/tmp/ledger-fuzz-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (dir == nullptr) dir = ::mkdtemp(fallback);
  if (dir == nullptr || ::chdir(dir) != 0) __builtin_trap();
  // Most inputs end in an unfinished line; nobody is writing it here.
  vl::set_unfinished_line_patience(std::chrono::milliseconds(0));
  vl::set_late_append_patience(std::chrono::milliseconds(0));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  write_ledger(bytes, size);
  std::vector<vl::Sale> before = vl::load_ledger();

  const auto updated = vl::update_ledger([](std::vector<vl::Sale>& sales) {
    if (sales.empty()) return false;
    sales.front().paid = 7;
    return true;
  });
  if (!updated || *updated != !before.empty()) __builtin_trap();
  if (before.empty()) return 0;

  // Reading the rewritten ledger gives the same records, the first one paid.
  before.front().paid = 7;
  if (vl::load_ledger() != before) __builtin_trap();

  const std::string rewritten = read_ledger();
  for (const bool in_parts : {false, true}) {
    write_ledger(bytes, size);
    const auto one_pass = mark_first_in_one_pass(in_parts);
    if (!one_pass || !*one_pass || read_ledger() != rewritten) __builtin_trap();
  }
  return 0;
}
