// Copies of the ledger that a sync service left beside it: `sales` and
// `sales owing` say on standard error which of them hold sales or payments
// the ledger lacks, and show on standard output exactly what they show
// without them.
#include <filesystem>
#include <string>
#include <vector>

#include "sales_fixture.hpp"
#include "sample_sales.hpp"

namespace sales_test {
namespace {

// A sale recorded on the other computer only.
const std::string kOnlyInCopy =
    R"({"issued":1742100000,"machine":"H-00C0FFEE","name":"Copy Cabinets",)"
    R"("reference":"CM-FFEE","plan":"perpetual","amount_cents":500000})";
// Oak & Pine marked paid on the other computer.
const std::string kOakPinePaid = kOakPine.substr(0, kOakPine.size() - 1) + R"(,"paid":1742200000})";

// Builds the exact standard-error text expected for one copy: its name as shown, then how many
// sales and payments it holds that the ledger lacks. Several copies give their notes one after
// another.
std::string note(const std::string& file, int sales, int payments) {
  return file + " looks like a copy your sync service made: it holds " + std::to_string(sales) +
         " sales and " + std::to_string(payments) +
         " payments that keys-issued.jsonl does not. Run `sales-books merge` to take them in.\n";
}

// One file planted beside the ledger: its name in the test folder and its whole bytes. They are
// written as given and read back afterwards, so a change to either would show.
struct Copy {
  std::string name;
  std::string bytes;
};

struct Case {
  const char* what;
  // Written in the order listed, but the notes are expected in file-name order, so this order does
  // not settle what is said.
  std::vector<Copy> copies;
  std::string err;  // of both `sales` and `sales owing`
};

const std::string kSyncthing = "keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl";
const std::string kDropbox = "keys-issued (Desk's conflicted copy 2026-12-13).jsonl";
const std::string kNextcloud = "keys-issued (conflicted copy 2026-12-13 101500).jsonl";
const std::string kOneDrive = "keys-issued-DESKTOP-ABC.jsonl";

std::vector<Case> cases() {
  // The payment on Oak & Pine plus the sale found only in the copy give one new sale and one new
  // payment, which is why cases using this text expect note(..., 1, 1).
  const std::string paid_and_new = kOakPinePaid + "\n" + kKloof + "\n" + kTestKey + "\n" + kOnlyInCopy + "\n";
  std::vector<Case> all = {
      {"a Syncthing copy with a sale and a payment", {{kSyncthing, paid_and_new}},
       note(kSyncthing, 1, 1)},
      {"a Dropbox copy with a payment", {{kDropbox, kOakPinePaid + "\n" + kKloof + "\n"}},
       note(kDropbox, 0, 1)},
      {"a Nextcloud copy with a sale", {{kNextcloud, kSampleLedger + kOnlyInCopy + "\n"}},
       note(kNextcloud, 1, 0)},
      {"a OneDrive copy with a sale in CRLF lines", {{kOneDrive, kOnlyInCopy + "\r\n"}},
       note(kOneDrive, 1, 0)},
      {"a copy with nothing new is not mentioned", {{kSyncthing, kSampleLedger}}, ""},
      {"an older copy with fewer sales is not mentioned", {{kDropbox, kOakPine + "\n"}}, ""},
      {"two copies, in name order, the one with nothing new left out",
       {{kOneDrive, paid_and_new}, {kSyncthing, kOnlyInCopy + "\n"}, {kNextcloud, ""}},
       note(kOneDrive, 1, 1) + note(kSyncthing, 1, 0)},
      {"a merged copy and other files are not copies",
       {{kSyncthing + ".merged", paid_and_new}, {"keys-issued-2025.jsonl", paid_and_new},
        {"keys-issued.jsonl.tmp", paid_and_new}},
       ""},
      {"a seller's own files named like a computer's copy are not copies",
       {{"keys-issued-backup.jsonl", paid_and_new}, {"keys-issued-test.jsonl", paid_and_new},
        {"keys-issued-Desktop-ABC.jsonl", paid_and_new}},
       ""},
  };
#ifndef _WIN32
  // Windows allows no control character in a file name.
  all.push_back({"a name that would drive the terminal is shown harmless",
                 {{"keys-issued (\x1b[2J conflicted copy 2026-12-13).jsonl", kOnlyInCopy + "\n"}},
                 note("keys-issued (\xEF\xBF\xBD[2J conflicted copy 2026-12-13).jsonl", 1, 0)});
#endif
  return all;
}

// Takes the test folder dir_ and the write, read and sales helpers from SalesDir unchanged.
class ConflictCopies : public SalesDir {};

TEST_F(ConflictCopies, NotedOnStandardErrorOnly) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so that a copy planted by an earlier case cannot add a note to this
    // one.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove_all(entry.path());
    }
    write(kLedger, kSampleLedger);
    for (const Copy& copy : c.copies) write(copy.name, copy.bytes);
    // Standard output must match the sample report in every case, with or without copies: copies
    // change only what is said on standard error.
    const Outcome all = sales({});
    EXPECT_EQ(all.out, kSampleReport);
    EXPECT_EQ(all.err, c.err);
    EXPECT_EQ(all.ended, "exit 0");
    const Outcome owing = sales({"owing"});
    EXPECT_EQ(owing.out, kSampleOwingReport);
    EXPECT_EQ(owing.err, c.err);
    EXPECT_EQ(owing.ended, "exit 0");
    // Nothing is changed by reading.
    EXPECT_EQ(read(kLedger), kSampleLedger);
    // Each copy keeps its bytes, so reading neither merges, renames nor removes them.
    for (const Copy& copy : c.copies) EXPECT_EQ(read(copy.name), copy.bytes);
  }
}

TEST_F(ConflictCopies, ACopyThatCannotBeReadIsPassedOver) {
  write(kLedger, kSampleLedger);
  // A folder under a copy's name matches the pattern but cannot be read; the empty standard error
  // shows it gives neither a note nor an error.
  std::filesystem::create_directory(dir_ / kSyncthing);
  const Outcome all = sales({});
  EXPECT_EQ(all.out, kSampleReport);
  EXPECT_EQ(all.err, "");
}

TEST_F(ConflictCopies, NotedWithoutALedgerToo) {
  // With no ledger at all, every sale in the copy counts as new (three here), while standard
  // output stays the empty-ledger message.
  write(kOneDrive, kSampleLedger);
  const Outcome all = sales({});
  EXPECT_EQ(all.out,
            "No keys issued yet.\n\nThe ledger fills itself in as you issue keys \u2014 see "
            "issue-key.cmd.\n");
  EXPECT_EQ(all.err, note(kOneDrive, 3, 0));
}

TEST_F(ConflictCopies, BesideTheFileALinkLeadsTo) {
  std::filesystem::create_directory(dir_ / "synced");
  write("synced/keys-issued.jsonl", kSampleLedger);
  write("synced/" + kSyncthing, kSampleLedger + kOnlyInCopy + "\n");
  write(kDropbox, kSampleLedger + kOnlyInCopy + "\n");  // beside the link: not the ledger's
  // The link is made last; where this system cannot make one, the test is skipped rather than
  // failed.
  if (!make_symbolic_link("synced/keys-issued.jsonl", dir_ / kLedger)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  const Outcome all = sales({});
  EXPECT_EQ(all.out, kSampleReport);
  // Copies are sought beside the file the link leads to, and the note names them by that folder's
  // full canonical path; the Dropbox-named file beside the link gets no note.
  const std::string copy = (std::filesystem::canonical(dir_ / "synced") / kSyncthing).string();
  EXPECT_EQ(all.err, note(copy, 1, 0));
}

}  // namespace
}  // namespace sales_test
