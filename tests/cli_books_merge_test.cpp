// `sales-books merge` and `sales-books check` on the copies a sync service
// left beside the ledger: what is taken in, what is said, what is kept.
#include <filesystem>
#include <string>
#include <vector>

#include "sales_fixture.hpp"
#include "sample_sales.hpp"

namespace sales_test {
namespace {

const std::string kSyncthing = "keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl";
const std::string kOneDrive = "keys-issued-DESKTOP-ABC.jsonl";

// A sale recorded on the other computer only, and Oak & Pine paid there.
const std::string kOnlyInCopy =
    R"({"issued":1742100000,"machine":"H-00C0FFEE","name":"Copy Cabinets",)"
    R"("reference":"CM-FFEE","plan":"perpetual","amount_cents":500000})";
const std::string kOakPinePaid = kOakPine.substr(0, kOakPine.size() - 1) + R"(,"paid":1742200000})";
// Kloof paid at another moment in the copy.
const std::string kKloofOtherStamp = [] {
  std::string line = kKloof;
  line.replace(line.find("1742483100"), 10, "1742500000");
  return line;
}();

// Two sales: no test key, which check would take for Oak & Pine twice.
const std::string kTwoSales = kOakPine + "\n" + kKloof + "\n";

class BooksMerge : public SalesDir {
 protected:
  Outcome books(const std::vector<std::string>& args) const {
    return run_program(SALES_BOOKS_BINARY, dir_, args);
  }
};

TEST_F(BooksMerge, TakesInEveryCopySaleBySaleAndRenamesIt) {
  write(kLedger, kTwoSales);
  write(kSyncthing, kOakPinePaid + "\n" + kKloofOtherStamp + "\n" + "a note typed by hand\n" +
                        kOnlyInCopy + "\n");
  write(kOneDrive, kTwoSales);  // nothing new

  const Outcome checked = books({"check"});
  EXPECT_EQ(checked.out,
            "Every line of keys-issued.jsonl is counted, and no sale is there twice.\n"
            "Conflict copy " + kSyncthing + " holds 1 sales and 1 payments that "
            "keys-issued.jsonl does not: run `sales-books merge`.\n");
  EXPECT_EQ(checked.ended, "exit 1");

  const Outcome merged = books({"merge"});
  EXPECT_EQ(merged.out,
            kOneDrive + ": took in 0 sales and 0 payments.\n"
            "  the copy is now " + kOneDrive + ".merged\n" +
            kSyncthing + ": took in 1 sale and 1 payment.\n"
            "  sale      CM-FFEE \u2014 Copy Cabinets (perpetual), R5000.00, issued 2025-03-16\n"
            "  payment   CM-HA4B1 \u2014 Oak & Pine Joinery (perpetual), R5000.00, paid 2025-03-17\n"
            "  not taken CM-K9E2 \u2014 Kloof Street Kitchens (yearly), R1500.00: paid 2025-03-20 "
            "in the copy, at another moment in the ledger, whose payment stands\n"
            "  not taken line 3 of the copy: not a record: it does not start with { or [\n"
            "  the copy is now " + kSyncthing + ".merged\n");
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(merged.ended, "exit 0");
  EXPECT_EQ(read(kLedger), kOakPinePaid + "\n" + kKloof + "\n" + kOnlyInCopy + "\n");
  EXPECT_EQ(names(), (std::vector<std::string>{kOneDrive + ".merged", kLedger, kSyncthing + ".merged"}));

  // Nothing left to say or take in.
  EXPECT_EQ(books({"check"}).ended, "exit 0");
  EXPECT_EQ(sales({}).err, "");
  const Outcome again = books({"merge"});
  EXPECT_EQ(again.out, "No copy of keys-issued.jsonl made by a sync service is here: nothing to "
                       "merge.\n");
  EXPECT_EQ(again.ended, "exit 0");
}

TEST_F(BooksMerge, TakesInTheFilesNamed) {
  write(kLedger, kSampleLedger);
  write("from-the-laptop.jsonl", kOnlyInCopy + "\n");
  write(kOneDrive, kOnlyInCopy + "\n");  // not named: left alone
  const Outcome merged = books({"merge", "from-the-laptop.jsonl"});
  EXPECT_EQ(merged.ended, "exit 0");
  EXPECT_EQ(read(kLedger), kSampleLedger + kOnlyInCopy + "\n");
  EXPECT_EQ(read("from-the-laptop.jsonl.merged"), kOnlyInCopy + "\n");
  EXPECT_EQ(read(kOneDrive), kOnlyInCopy + "\n");
}

TEST_F(BooksMerge, FailuresLeaveLedgerAndCopyAsTheyWere) {
  write(kLedger, kSampleLedger);
  write(kSyncthing, kOnlyInCopy + "\n");
  // The new ledger cannot be made: a folder stands at its temporary name.
  std::filesystem::create_directory(dir_ / "keys-issued.jsonl.tmp");
  const Outcome merged = books({"merge"});
  EXPECT_EQ(merged.out, "");
  EXPECT_TRUE(merged.err.starts_with("Could not merge " + kSyncthing + ": ")) << merged.err;
  EXPECT_EQ(merged.ended, "exit 1");
  EXPECT_EQ(read(kLedger), kSampleLedger);
  EXPECT_EQ(read(kSyncthing), kOnlyInCopy + "\n");

  const Outcome missing = books({"merge", "no-such-copy.jsonl"});
  EXPECT_TRUE(missing.err.starts_with("Could not merge no-such-copy.jsonl: ")) << missing.err;
  EXPECT_EQ(missing.ended, "exit 1");
  const Outcome option = books({"merge", "--all"});
  EXPECT_EQ(option.err, "sales-books: no option \"--all\"\nSee `sales-books help merge`.\n");
  EXPECT_EQ(option.ended, "exit 2");
}

TEST_F(BooksMerge, AMergedNameAlreadyTakenIsNeverReplaced) {
  write(kLedger, kSampleLedger);
  write(kSyncthing, kOnlyInCopy + "\n");
  write(kSyncthing + ".merged", "an earlier copy\n");
  const Outcome merged = books({"merge"});
  EXPECT_EQ(merged.ended, "exit 1");
  EXPECT_EQ(read(kLedger), kSampleLedger + kOnlyInCopy + "\n");
  EXPECT_EQ(read(kSyncthing + ".merged"), "an earlier copy\n");
  EXPECT_EQ(read(kSyncthing), kOnlyInCopy + "\n");
  EXPECT_NE(merged.err.find("was not renamed"), std::string::npos) << merged.err;
}

// `merge *.jsonl` names the ledger first (it sorts first): taken for a copy
// with nothing new, it would be renamed away, and the copy after it merged
// into a new, empty ledger.
TEST_F(BooksMerge, TheLedgerNamedAmongTheCopiesIsRefused) {
  write(kLedger, kTwoSales);
  write(kSyncthing, kOnlyInCopy + "\n");
  const Outcome merged = books({"merge", kLedger, kSyncthing});
  EXPECT_EQ(merged.err, "Could not merge keys-issued.jsonl: keys-issued.jsonl is the ledger "
                        "itself, not a copy of it\n");
  EXPECT_EQ(merged.out, kSyncthing + ": took in 1 sale and 0 payments.\n"
            "  sale      CM-FFEE \u2014 Copy Cabinets (perpetual), R5000.00, issued 2025-03-16\n"
            "  the copy is now " + kSyncthing + ".merged\n");
  EXPECT_EQ(merged.ended, "exit 1");
  EXPECT_EQ(read(kLedger), kTwoSales + kOnlyInCopy + "\n");
  EXPECT_EQ(names(), (std::vector<std::string>{kLedger, kSyncthing + ".merged"}));
}

// A seller's own keys-issued-backup.jsonl is named like a computer's copy
// but not in the form Windows gives a computer's name: `sales` does not
// announce it, `merge` leaves it, `check` tells of it without failing, and
// it is merged when named.
TEST_F(BooksMerge, ALookAlikeIsToldOfByCheckAndMergedOnlyWhenNamed) {
  const std::string kBackup = "keys-issued-backup.jsonl";
  write(kLedger, kOakPine + "\n");
  write(kBackup, kKloof + "\n" + kOnlyInCopy + "\n");

  const Outcome report = sales({});
  EXPECT_EQ(report.out.find(kBackup), std::string::npos) << report.out;
  EXPECT_EQ(report.err.find(kBackup), std::string::npos) << report.err;

  const Outcome checked = books({"check"});
  EXPECT_EQ(checked.out,
            "Every line of keys-issued.jsonl is counted, and no sale is there twice.\n" + kBackup +
                " is named like a copy of keys-issued.jsonl but not as a sync service names "
                "one, and holds 2 sales and 0 payments that keys-issued.jsonl does not: if it is "
                "a copy, run `sales-books merge " + kBackup + "`.\n");
  EXPECT_EQ(checked.ended, "exit 0");

  const Outcome unnamed = books({"merge"});
  EXPECT_EQ(unnamed.out, "No copy of keys-issued.jsonl made by a sync service is here: nothing "
                         "to merge.\n");
  EXPECT_EQ(unnamed.ended, "exit 0");
  EXPECT_EQ(read(kLedger), kOakPine + "\n");
  EXPECT_EQ(read(kBackup), kKloof + "\n" + kOnlyInCopy + "\n");

  const Outcome named = books({"merge", kBackup});
  EXPECT_EQ(named.ended, "exit 0");
  EXPECT_EQ(read(kLedger), kOakPine + "\n" + kKloof + "\n" + kOnlyInCopy + "\n");
  EXPECT_EQ(names(), (std::vector<std::string>{kBackup + ".merged", kLedger}));
}

}  // namespace
}  // namespace sales_test
