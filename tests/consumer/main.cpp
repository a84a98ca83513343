#include <cstdio>
#include <vendor_ledger/vendor_ledger.hpp>

namespace vl = vendor_ledger;

int main() {
  // Record a yearly rental, as the issuing side does.
  vl::Sale sale;
  sale.issued = vl::now_secs();
  sale.machine = "H-5F20A4B1";
  sale.name = "Oak & Pine Joinery";
  sale.reference = vl::reference_for_installation(sale.machine);  // "CM-HA4B1"
  const vl::PlanOutcome plan = vl::plan_for_term(366 * 86400);   // "yearly", 150000
  sale.plan = plan.plan;
  sale.amount_cents = plan.amount_cents;
  sale.test = plan.test;
  sale.expires = sale.issued + 366 * 86400;
  if (auto appended = vl::append_sale(sale); !appended) {
    std::fprintf(stderr, "%s\n", appended.error().text.c_str());
    return 1;
  }

  // Read the ledger back: every readable record, in file order.
  for (const vl::Sale& s : vl::load_ledger()) {
    std::printf("%s %s %s\n", vl::date_text(s.issued).c_str(), s.reference.c_str(),
                vl::money_text(s.amount_cents).c_str());
  }
}
