// `sales paid <REF>`: the one command that changes the ledger.
#include <filesystem>
#include <string>
#include <vector>

#include "sales_fixture.hpp"
#include "sample_sales.hpp"

namespace sales_test {
namespace {

// The sample in a form that no rewrite would give back byte for byte
// (spaces between tokens, a CRLF, a blank line, a line that is no record):
// a run that must leave the ledger alone is seen to have done so.
const std::string kLooseLedger =
    R"({ "issued": 1741944600, "machine": "H-5F20A4B1", "name": "Oak & Pine Joinery", "reference": "CM-HA4B1", "plan": "perpetual", "amount_cents": 500000 })"
    "\r\n\n"
    "# not a record\n" +
    kKloof + "\n" + kTestKey;

using MarkPaid = SalesDir;

TEST_F(MarkPaid, StampsTheMomentAndSaysWhichSale) {
  write(kLedger, kLooseLedger);
  const std::int64_t before = clock_secs();
  // Typed in lower case, with spaces, and with a further word that is ignored.
  const Outcome run = sales({"paid", "  cm-ha4b1 ", "CM-K9E2"});
  const std::int64_t after = clock_secs();

  EXPECT_EQ(run.out, "Marked paid: CM-HA4B1 \u2014 Oak & Pine Joinery (perpetual), R5000.00\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.ended, "exit 0");

  // The sale marked comes first in the ledger, so its stamp is the first.
  const std::string ledger = read(kLedger).value_or("");
  const std::int64_t paid = first_paid_stamp(ledger).value_or(-1);
  EXPECT_GE(paid, before);
  EXPECT_LE(paid, after);
  // The marked line keeps its layout and gains only its payment; every
  // other line (the blank one, the one that is no record, the CRLF) stays
  // byte for byte, and the last gains the line feed it lacked.
  EXPECT_EQ(ledger,
            R"({ "issued": 1741944600, "machine": "H-5F20A4B1", "name": "Oak & Pine Joinery", "reference": "CM-HA4B1", "plan": "perpetual", "amount_cents": 500000,"paid":)" +
                std::to_string(paid) + " }\r\n\n# not a record\n" + kKloof + "\n" + kTestKey + "\n");
  EXPECT_EQ(names(), std::vector<std::string>{kLedger});

  // A second time changes nothing and gives the first date.
  const Outcome again = sales({"paid", "CM-HA4B1"});
  EXPECT_EQ(again.out, "Already marked paid on " + date_of(paid) + ".\n");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.ended, "exit 0");
  EXPECT_EQ(read(kLedger), ledger);
}

// The date given for a sale paid before is the one the ledger holds, on
// whatever day it lies: never today's, and never moved by a clock that was
// far off when it was recorded.
TEST_F(MarkPaid, AlreadyPaidGivesTheDateTheLedgerHolds) {
  const struct {
    std::int64_t paid;
    const char* date;
  } cases[] = {
      {-1, "1969-12-31"},           // the last second before 1970
      {951868799, "2000-02-29"},    // the last second of a leap day
      {4102444799, "2099-12-31"},   // the last second of a century
      {19880899200, "2600-01-01"},  // past where a count of nanoseconds overflows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    const std::string ledger = paid_line(kOakPine, c.paid) + "\n" + kKloof + "\n";
    write(kLedger, ledger);
    const Outcome run = sales({"paid", "CM-HA4B1"});
    EXPECT_EQ(run.out, std::string("Already marked paid on ") + c.date + ".\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.ended, "exit 0");
    EXPECT_EQ(read(kLedger), ledger);
    EXPECT_EQ(names(), std::vector<std::string>{kLedger});
  }
}

TEST_F(MarkPaid, ATestKeyIsMarkedLikeAnyOther) {
  write(kLedger, kTestKey + "\n");
  const std::int64_t before = clock_secs();
  const Outcome run = sales({"paid", "CM-HA4B1"});
  const std::int64_t after = clock_secs();
  EXPECT_EQ(run.out, "Marked paid: CM-HA4B1 \u2014 Oak & Pine Joinery (test), R0.00\n");
  EXPECT_EQ(run.ended, "exit 0");
  const std::string ledger = read(kLedger).value_or("");
  const std::int64_t paid = first_paid_stamp(ledger).value_or(-1);
  EXPECT_GE(paid, before);
  EXPECT_LE(paid, after);
  std::string stamped = kTestKey;
  stamped.insert(stamped.find("\"test\":true"), "\"paid\":" + std::to_string(paid) + ",");
  EXPECT_EQ(ledger, stamped + "\n");
}

// Runs that must leave the ledger exactly as it was.
TEST_F(MarkPaid, RefusalsLeaveTheLedgerAlone) {
  const std::string not_found_tail = "Run `sales` to see the references.\n";
  // kLooseLedger holds a line that is no record.
  const std::string not_read = "(1 line of keys-issued.jsonl could not be read: run `sales` to see which.)\n";
  struct Case {
    const char* what;
    std::string ledger;
    std::string typed;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"already paid", kLooseLedger, "cm-k9e2", "Already marked paid on 2025-03-20.\n", ""},
      // The installation number names its earliest sale, paid or not.
      {"installation of a paid sale",
       kKloof + "\n" +
           R"({"issued":1742000001,"machine":"K-77C3D9E2","name":"Kloof Street Kitchens","reference":"CM-K9E3","plan":"monthly","amount_cents":15000})" +
           "\n",
       "k-77c3d9e2", "Already marked paid on 2025-03-20.\n", ""},
      {"no such sale", kLooseLedger, "CM-NOPE", "",
       "No key issued against \"CM-NOPE\".\n" + not_found_tail + not_read},
      {"quoted as typed", kLooseLedger, " cm-nope ", "",
       "No key issued against \" cm-nope \".\n" + not_found_tail + not_read},
      {"an empty ledger", "", "CM-HA4B1", "",
       "No key issued against \"CM-HA4B1\".\n" + not_found_tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(kLedger, c.ledger);
    const Outcome run = sales({"paid", c.typed});
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.ended, "exit 0");
    EXPECT_EQ(read(kLedger), c.ledger);
    EXPECT_EQ(names(), std::vector<std::string>{kLedger});
  }
}

TEST_F(MarkPaid, NoLedgerIsNotCreated) {
  const Outcome run = sales({"paid", "CM-HA4B1"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "No key issued against \"CM-HA4B1\".\nRun `sales` to see the references.\n");
  EXPECT_EQ(run.ended, "exit 0");
  EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(MarkPaid, AFailedRewriteSaysWhyAndKeepsTheLedger) {
  write(kLedger, kLooseLedger);
  std::filesystem::create_directory(dir_ / "keys-issued.jsonl.tmp");
  const Outcome run = sales({"paid", "CM-HA4B1"});
  EXPECT_EQ(run.out, "");
#ifdef _WIN32
  const std::string directory_in_the_way = windows_error(5);  // access denied
#else
  const std::string directory_in_the_way = "Is a directory (os error 21)";
#endif
  EXPECT_EQ(run.err, "Could not update the ledger: " + directory_in_the_way + "\n");
  EXPECT_EQ(run.ended, "exit 0");
  EXPECT_EQ(read(kLedger), kLooseLedger);
}

// A ledger made read-only on purpose is never replaced, though a rename
// would replace it and root may write into it: the seller is told why.
// (Windows: the read-only attribute.)
TEST_F(MarkPaid, AReadOnlyLedgerIsLeftAsItIsAndTheSellerToldWhy) {
  write(kLedger, kLooseLedger);
  const auto ledger = dir_ / kLedger;
  std::filesystem::permissions(ledger, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  const Outcome run = sales({"paid", "CM-HA4B1"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Could not update the ledger: keys-issued.jsonl is read-only\n");
  EXPECT_EQ(run.ended, "exit 0");
  EXPECT_EQ(read(kLedger), kLooseLedger);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "keys-issued.jsonl.tmp"));
  std::filesystem::permissions(ledger, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
}

}  // namespace
}  // namespace sales_test
