// Replaces the ledger of the working folder with COUNT records through
// save_ledger, for the concurrency proof (concurrency.py) to race against
// record-sale where there is no ledger yet:
//   save_sales COUNT
// Exits 0 when the save succeeded, 1 with the error on stderr otherwise.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

int main(int argc, char** argv) {
  namespace vl = vendor_ledger;
  if (argc != 2) {
    std::fputs("usage: save_sales COUNT\n", stderr);
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  std::vector<vl::Sale> sales(static_cast<std::size_t>(count > 0 ? count : 0));
  for (std::size_t i = 0; i < sales.size(); ++i) {
    vl::Sale& s = sales[i];
    s.issued = 1'700'000'000 + static_cast<std::int64_t>(i);
    s.machine = "H-V" + std::to_string(i);
    s.name = "Saved " + std::to_string(i);
    s.reference = "CM-V" + std::to_string(i);
    s.plan = "perpetual";
    s.amount_cents = 500000;
  }
  const auto saved = vl::save_ledger(sales);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().text.c_str());
    return 1;
  }
  return 0;
}
