// `sales` and `sales owing` on small ledgers: the whole output of each.
#include <optional>
#include <string>
#include <vector>

#include "sales_fixture.hpp"
#include "sample_sales.hpp"

namespace sales_test {
namespace {

// Column heads for both reports; each row's text is padded under them, and a reference or name too
// long for its column keeps its layout as kHoutBayRow fixes it.
const std::string kHeader =
    "ISSUED       REFERENCE  CUSTOMER             PLAN           AMOUNT  PAID\n";
// The whole standard output of both `sales` and `sales owing` when there is no ledger, an empty
// one, one with no readable record, or one that is not UTF-8.
const std::string kNoKeysYet =
    "No keys issued yet.\n"
    "\n"
    "The ledger fills itself in as you issue keys \u2014 see issue-key.cmd.\n";
// `sales owing` prints this when no counted key is unpaid, as with only test keys or all paid.
const std::string kNothingOwed = "Nothing outstanding \u2014 every key is paid for.\n";

// A ledger that tries the layout: a 12-character reference, a 25-character
// name, names with accents, an empty name, a plan word without a plan line,
// lines out of date order, CRLF line ends and a line that is no record.
const std::string kLayoutLedger =
    R"({"issued":1740000000,"machine":"M-1","name":"Hout Bay Cabinetmakers CC","reference":"CM-QRST12345","plan":"monthly","expires":1742678400,"amount_cents":15000})"
    "\r\n"
    R"({"issued":1741944600,"machine":"M-2","name":"Ébénisterie Lefèvres","reference":"CM-E9F1","plan":"45 days","expires":1745832600,"amount_cents":0,"paid":1742483100})"
    "\r\n"
    "not a record\n"
    R"({"issued":1730000000,"machine":"M-3","name":"","reference":"CM-P1","plan":"perpetual","amount_cents":500000})"
    "\n"
    R"({"issued":1700000000,"machine":"M-4","name":"Café Lumière","reference":"CM-P2","plan":"perpetual","amount_cents":500000,"paid":1700086400})";

// Worked from kLayoutLedger: invoiced 15000 + 0 + 500000 + 500000 = 1015000 cents; received counts
// only the two paid keys (0 + 500000); owing is their difference, 515000. The "45 days" key is
// counted among the 4 keys but gets no plan line.
const std::string kLayoutTotals =
    "\n"
    "4 keys issued\n"
    "  2 \u00D7 perpetual\n"
    "  1 \u00D7 monthly\n"
    "  invoiced  R10150.00\n"
    "  received  R5000.00\n"
    "  OWING     R5150.00   (sales owing, to see which)\n";

// 150000 cents, unpaid, so the whole amount is owing and nothing is received.
const std::string kOneKeyTotals =
    "\n"
    "1 key issued\n"
    "  1 \u00D7 yearly\n"
    "  invoiced  R1500.00\n"
    "  received  R0.00\n"
    "  OWING     R1500.00   (sales owing, to see which)\n";

// Totals are exact, past the 64-bit range too.
const std::string kLimitsTotals =
    "\n"
    "3 keys issued\n"
    "  3 \u00D7 perpetual\n"
    "  invoiced  R92233720368547758.06\n"
    "  received  R-92233720368547758.08\n"
    "  OWING     R184467440737095516.14   (sales owing, to see which)\n";

// Unpaid, so it stands in both reports; the 25-character name shows as its first 20 characters.
const std::string kHoutBayRow =
    "2025-02-19   CM-QRST12345 Hout Bay Cabinetmake monthly       R150.00  \u2014 owing\n";
// The empty name leaves the customer column blank rather than dropping the row.
const std::string kEmptyNameRow =
    "2024-10-27   CM-P1                           perpetual    R5000.00  \u2014 owing\n";

// One ledger and what each command must print for it, checked by WholeOutputOfSmallLedgers.
struct Case {
  const char* what;
  // Also the expected result of reading the ledger back afterwards, so a missing ledger must stay
  // missing.
  std::optional<std::string> ledger;  // none: no ledger file at all
  // Expected standard output of `sales`.
  std::string all;
  // Expected standard output of `sales owing`: the unpaid rows only, with the same totals block.
  std::string owing;
  std::string err = {};  // what both say of the lines they did not count
};

// The OWING line appears only when something is owed, and test keys are left out of rows and
// totals, noted at the end only when real sales exist. In the 64-bit case, invoiced is 2 × (2^63 −
// 1) − 2^63 = 2^63 − 2 cents, and owing is (2^63 − 2) − (−2^63) = 2^64 − 2 cents, past the signed
// 64-bit range.
const Case kCases[] = {
    {"no ledger", std::nullopt, kNoKeysYet, kNoKeysYet},
    {"an empty ledger", "", kNoKeysYet, kNoKeysYet},
    {"a ledger with no readable record", "\n  \n{}\nnot json\n", kNoKeysYet, kNoKeysYet,
     "2 lines of keys-issued.jsonl could not be read and are not counted:\n"
     "  line 3: issued is missing\n"
     "  line 4: not a record: it does not start with { or [\n"},
    // Read one record at a time, the report must still forget what it saw
    // before the bad byte: such a ledger is an empty one.
    {"good records, then a byte that is not UTF-8", kSampleLedger + "\xFF\n", kNoKeysYet,
     kNoKeysYet,
     "keys-issued.jsonl is not UTF-8 text (line 4 is the first that is not), so none of it is "
     "shown.\n"},
    {"only test keys", kTestKey + "\n" + kTestKey + "\n", "No sales yet.\n", kNothingOwed},
    {"the sample", kSampleLedger, kSampleReport, kSampleOwingReport},
    {"everything paid, three test keys",
     kTestKey + "\n" + kKloof + "\n" + kTestKey + "\n" +
         R"({"issued":1741944600,"machine":"M-9","name":"Ash","reference":"CM-ASH9","plan":"yearly","amount_cents":150000,"paid":1742483100})"
         "\n" +
         kTestKey + "\n",
     kHeader + "2025-03-15   CM-K9E2    Kloof Street Kitchen yearly       R1500.00  2025-03-20\n"
               "2025-03-14   CM-ASH9    Ash                  yearly       R1500.00  2025-03-20\n"
               "\n"
               "2 keys issued\n"
               "  2 \u00D7 yearly\n"
               "  invoiced  R3000.00\n"
               "  received  R3000.00\n"
               "\n"
               "(3 test keys in the ledger, not counted)\n",
     kNothingOwed},
    {"one key",
     R"({"issued":1741944600,"machine":"M-9","name":"Ash","reference":"CM-ASH9","plan":"yearly","amount_cents":150000})",
     kHeader + "2025-03-14   CM-ASH9    Ash                  yearly       R1500.00  \u2014 owing\n" +
         kOneKeyTotals,
     kHeader + "2025-03-14   CM-ASH9    Ash                  yearly       R1500.00  \u2014 owing\n" +
         kOneKeyTotals},
    {"amounts at the 64-bit limits",
     R"({"issued":1741944600,"machine":"M-1","name":"Big","reference":"CM-BIG1","plan":"perpetual","amount_cents":9223372036854775807})"
     "\n"
     R"({"issued":1741944600,"machine":"M-2","name":"Big","reference":"CM-BIG2","plan":"perpetual","amount_cents":9223372036854775807})"
     "\n"
     R"({"issued":1741944600,"machine":"M-3","name":"Small","reference":"CM-LOW","plan":"perpetual","amount_cents":-9223372036854775808,"paid":1742483100})"
     "\n",
     kHeader + "2025-03-14   CM-BIG1    Big                  perpetual  R92233720368547758.07  "
               "\u2014 owing\n"
               "2025-03-14   CM-BIG2    Big                  perpetual  R92233720368547758.07  "
               "\u2014 owing\n"
               "2025-03-14   CM-LOW     Small                perpetual  R-92233720368547758.08  "
               "2025-03-20\n" +
         kLimitsTotals,
     kHeader + "2025-03-14   CM-BIG1    Big                  perpetual  R92233720368547758.07  "
               "\u2014 owing\n"
               "2025-03-14   CM-BIG2    Big                  perpetual  R92233720368547758.07  "
               "\u2014 owing\n" +
         kLimitsTotals},
    // Stored texts cannot drive the terminal: each control character shows
    // as U+FFFD, one column wide, so the columns still line up.
    {"control characters in stored texts",
     R"({"issued":1741944600,"machine":"M-9","name":"Evil\u001b[2J\u0085","reference":"CM-A\rB","plan":"year\u007fly","amount_cents":150000})",
     kHeader + "2025-03-14   CM-A\uFFFDB     Evil\uFFFD[2J\uFFFD            year\uFFFDly      R1500.00  \u2014 owing\n"
               "\n"
               "1 key issued\n"
               "  invoiced  R1500.00\n"
               "  received  R0.00\n"
               "  OWING     R1500.00   (sales owing, to see which)\n",
     kHeader + "2025-03-14   CM-A\uFFFDB     Evil\uFFFD[2J\uFFFD            year\uFFFDly      R1500.00  \u2014 owing\n"
               "\n"
               "1 key issued\n"
               "  invoiced  R1500.00\n"
               "  received  R0.00\n"
               "  OWING     R1500.00   (sales owing, to see which)\n"},
    {"layout", kLayoutLedger,
     kHeader + "2025-03-14   CM-E9F1    Ébénisterie Lefèvres 45 days         R0.00  2025-03-20\n" +
         kHoutBayRow + kEmptyNameRow +
         "2023-11-14   CM-P2      Café Lumière         perpetual    R5000.00  2023-11-15\n" +
         kLayoutTotals,
     kHeader + kHoutBayRow + kEmptyNameRow + kLayoutTotals,
     "1 line of keys-issued.jsonl could not be read and is not counted:\n"
     "  line 3: not a record: it does not start with { or [\n"},
};

using ReportCommand = SalesDir;

// The report only reads: the ledger keeps its bytes, and a missing ledger is
// not created.
TEST_F(ReportCommand, WholeOutputOfSmallLedgers) {
  // All cases share one directory, so each must start from its own ledger.
  for (const Case& c : kCases) {
    // A failure message names the case it came from.
    SCOPED_TRACE(c.what);
    // Removes the previous case's ledger so that a case with no ledger really has none.
    std::filesystem::remove(dir_ / kLedger);
    if (c.ledger) write(kLedger, *c.ledger);
    // Both commands run against the same ledger, and neither may change it for the other.
    for (const bool owing : {false, true}) {
      const Outcome run =
          sales(owing ? std::vector<std::string>{"owing"} : std::vector<std::string>{});
      // The streamed label tells which of the two commands gave the wrong output.
      EXPECT_EQ(run.out, owing ? c.owing : c.all) << (owing ? "sales owing" : "sales");
      // Both commands report unread lines on standard error in the same words, so one expectation
      // serves both.
      EXPECT_EQ(run.err, c.err);
      // Even with unread lines or no ledger at all, the run ends with exit status 0.
      EXPECT_EQ(run.ended, "exit 0");
      // Compares to the optional itself: the same bytes back where a ledger was written, and no
      // file where none was.
      EXPECT_EQ(read(kLedger), c.ledger);
    }
  }
}

}  // namespace
}  // namespace sales_test
