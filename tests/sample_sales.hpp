// A small ledger used by several tests, and what `sales` makes of it.
#pragma once

#include <cstdint>
#include <string>

namespace sales_test {

// Unpaid perpetual licence, issued 2025-03-14.
inline const std::string kOakPine =
    R"({"issued":1741944600,"machine":"H-5F20A4B1","name":"Oak & Pine Joinery",)"
    R"("reference":"CM-HA4B1","plan":"perpetual","amount_cents":500000})";

// Yearly rental issued 2025-03-15, paid 2025-03-20, with a note; its name is
// one character too long for the report's customer column.
inline const std::string kKloof =
    R"({"issued":1742000000,"machine":"K-77C3D9E2","name":"Kloof Street Kitchens",)"
    R"("reference":"CM-K9E2","plan":"yearly","expires":1773622400,"amount_cents":150000,)"
    R"("paid":1742483100,"note":"paid by \"EFT\"\nfirst of two"})";

// A three-minute test key.
inline const std::string kTestKey =
    R"({"issued":1741944600,"machine":"H-5F20A4B1","name":"Oak & Pine Joinery",)"
    R"("reference":"CM-HA4B1","plan":"test","expires":1741944780,"amount_cents":0,"test":true})";

inline const std::string kSampleLedger = kOakPine + "\n" + kKloof + "\n" + kTestKey + "\n";

inline const std::string kSampleTotals =
    "\n"
    "2 keys issued\n"
    "  1 \u00D7 perpetual\n"
    "  1 \u00D7 yearly\n"
    "  invoiced  R6500.00\n"
    "  received  R1500.00\n"
    "  OWING     R5000.00   (sales owing, to see which)\n"
    "\n"
    "(1 test key in the ledger, not counted)\n";

inline const std::string kSampleReport =
    "ISSUED       REFERENCE  CUSTOMER             PLAN           AMOUNT  PAID\n"
    "2025-03-15   CM-K9E2    Kloof Street Kitchen yearly       R1500.00  2025-03-20\n"
    "2025-03-14   CM-HA4B1   Oak & Pine Joinery   perpetual    R5000.00  \u2014 owing\n" +
    kSampleTotals;

inline const std::string kSampleOwingReport =
    "ISSUED       REFERENCE  CUSTOMER             PLAN           AMOUNT  PAID\n"
    "2025-03-14   CM-HA4B1   Oak & Pine Joinery   perpetual    R5000.00  \u2014 owing\n" +
    kSampleTotals;

// An unpaid sale's line with "paid" stamped in, as the ledger writes it.
inline std::string paid_line(const std::string& line, std::int64_t paid) {
  return line.substr(0, line.size() - 1) + ",\"paid\":" + std::to_string(paid) + "}";
}

}  // namespace sales_test
