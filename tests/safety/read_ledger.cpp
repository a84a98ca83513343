// Prints what the library reads in the ledger of the working folder, for the
// crash-state check (crash_states.py) to compare states a power cut could
// leave:
//   record JSON    each record load_ledger() gives, in its order
//   line R JSON    each line, in file order: a record, as sale_json writes it
//   line U HEX     a line that is not a record, its bytes in hex
// Blank lines, which readers skip, are left out.
#include <cstdio>
#include <string>
#include <string_view>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/lines/ledger_lines.hpp"
#include "vendor_ledger/platform/platform.hpp"

namespace {

void print(std::string_view kind, std::string_view text) {
  std::fwrite(kind.data(), 1, kind.size(), stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

}  // namespace

int main() {
  namespace vl = vendor_ledger;
  for (const vl::Sale& sale : vl::load_ledger()) print("record ", vl::sale_json(sale));
  auto file = vl::platform::open_regular_file(vl::kLedgerFile);
  if (!file) return 0;
  const auto text = file->read_from(0);
  if (!text) return 1;
  vl::for_each_line(*text, [](std::string_view line, bool) {
    if (vl::is_blank(line)) return;
    if (const auto sale = vl::parse_sale_line(line)) {
      print("line R ", vl::sale_json(*sale));
    } else {
      print("line U ", hex(line));
    }
  });
  return std::fflush(stdout) == 0 ? 0 : 1;
}
