// A ledger with lines that are not records, with bytes that are not UTF-8,
// or that cannot be read at all: every command answers on standard output
// exactly as for the ledger it could read, and says on standard error what
// it did not count.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sales_fixture.hpp"
#include "sample_sales.hpp"

namespace sales_test {
namespace {

const std::string kNoKeysYet =
    "No keys issued yet.\n"
    "\n"
    "The ledger fills itself in as you issue keys \u2014 see issue-key.cmd.\n";

// Lines a seller's editor or a slip of the hand leaves in the ledger.
const std::string kQuotedAmount =
    R"({"issued":1742000000,"machine":"K-1","name":"Kloof","reference":"CM-K1","plan":"yearly","amount_cents":"150000"})";
const std::string kNoIssued =
    R"({"machine":"K-2","name":"Kloof","reference":"CM-K2","plan":"yearly","amount_cents":150000})";
// A stored text that would drive the terminal, quoted back in the reason.
const std::string kEscapeInReason =
    R"({"issued":"\u009b2J\u001b[0m","machine":"K-3","name":"Kloof","reference":"CM-K3","plan":"yearly","amount_cents":1})";

// Which lines of `ledger` are records: the ledger with the others left out.
std::string records_of(const std::vector<std::pair<std::string, bool>>& lines) {
  std::string text;
  for (const auto& [line, record] : lines) {
    if (record) text += line + "\n";
  }
  return text;
}

std::string all_of(const std::vector<std::pair<std::string, bool>>& lines) {
  std::string text;
  for (const auto& [line, record] : lines) text += line + "\n";
  return text;
}

struct Case {
  const char* what;
  std::vector<std::pair<std::string, bool>> lines;  // each line, and whether it is a record
  std::string note;
};

std::vector<Case> cases() {
  std::vector<Case> all = {
      {"one line",
       {{kOakPine, true}, {kKloof, true}, {kQuotedAmount, false}, {kTestKey, true}},
       "1 line of keys-issued.jsonl could not be read and is not counted:\n"
       "  line 3: amount_cents is not a whole number: \"150000\"\n"},
      {"two lines, among blank ones",
       {{kOakPine, true},
        {"", true},
        {kKloof, true},
        {kNoIssued, false},
        {"  \t", true},
        {kTestKey, true},
        {"\r", true},
        {"", true},
        {kQuotedAmount, false}},
       "2 lines of keys-issued.jsonl could not be read and are not counted:\n"
       "  line 4: issued is missing\n"
       "  line 9: amount_cents is not a whole number: \"150000\"\n"},
      {"a reason that holds control characters",
       {{kOakPine, true}, {kEscapeInReason, false}},
       "1 line of keys-issued.jsonl could not be read and is not counted:\n"
       "  line 2: issued is not a whole number: \"\uFFFD2J\uFFFD[0m\"\n"},
  };
  Case many{"more than ten", {{kOakPine, true}}, ""};
  many.note = "13 lines of keys-issued.jsonl could not be read and are not counted:\n";
  for (int i = 0; i < 13; ++i) {
    many.lines.push_back({i % 2 == 0 ? kNoIssued : "# note " + std::to_string(i), false});
    many.lines.push_back({kKloof, true});
    if (i < 10) {
      many.note += "  line " + std::to_string(2 * i + 2) + ": " +
                   (i % 2 == 0 ? "issued is missing"
                               : "not a record: it does not start with { or [") +
                   "\n";
    }
  }
  many.note += "  and 3 more\n";
  all.push_back(std::move(many));
  return all;
}

using UnreadLines = SalesDir;

// The report is the one of the records alone, byte for byte; the note
// follows on standard error.
TEST_F(UnreadLines, TheReportIsUnchangedAndTheNoteNamesTheLines) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    for (const bool owing : {false, true}) {
      const std::vector<std::string> args =
          owing ? std::vector<std::string>{"owing"} : std::vector<std::string>{};
      write(kLedger, records_of(c.lines));
      const Outcome clean = sales(args);
      ASSERT_EQ(clean.err, "");
      ASSERT_NE(clean.out, kNoKeysYet);

      write(kLedger, all_of(c.lines));
      const Outcome run = sales(args);
      EXPECT_EQ(run.out, clean.out);
      EXPECT_EQ(run.err, c.note);
      EXPECT_EQ(run.ended, "exit 0");
      EXPECT_EQ(read(kLedger), all_of(c.lines));
    }
  }
}

// One byte of Latin-1 ("Café" saved by another editor) makes the whole
// ledger unread, as it always did; now the seller is told where.
TEST_F(UnreadLines, ALedgerThatIsNotUtf8SaysWhichLineIsNot) {
  const std::string ledger = kOakPine + "\n\n" +
                             R"({"issued":1,"machine":"C-1","name":"Caf)" + "\xE9" +
                             R"(","reference":"CM-C1","plan":"yearly","amount_cents":1})" + "\n" +
                             kKloof + "\n";
  write(kLedger, ledger);
  for (const char* command : {"all", "owing"}) {
    const Outcome run = sales({command});
    EXPECT_EQ(run.out, kNoKeysYet) << command;
    EXPECT_EQ(run.err,
              "keys-issued.jsonl is not UTF-8 text (line 3 is the first that is not), so none "
              "of it is shown.\n")
        << command;
    EXPECT_EQ(run.ended, "exit 0");
  }
  EXPECT_EQ(read(kLedger), ledger);
}

// A ledger that is there but cannot be read is not an empty one.
TEST_F(UnreadLines, ALedgerThatCannotBeReadSaysWhy) {
  const std::filesystem::path ledger = dir_ / kLedger;
  struct Unreadable {
    const char* what;
    std::function<bool()> lay_out;
    std::string reason;
  };
  std::vector<Unreadable> cases = {
      {"a directory", [&] { return std::filesystem::create_directory(ledger); },
#ifdef _WIN32
       windows_error(5)},  // access denied
#else
       "Is a directory (os error 21)"},
      // A read of it would wait for a writer for ever.
      {"a FIFO", [&] { return ::mkfifo(ledger.c_str(), 0600) == 0; },
       "keys-issued.jsonl is not a regular file"},
      // The synced folder the ledger lives in is not there.
      {"a link that leads nowhere",
       [&] { return make_symbolic_link("Sync/keys-issued.jsonl", ledger); },
       "keys-issued.jsonl is a link to Sync/keys-issued.jsonl, which does not exist"},
#endif
  };
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(ledger);
    ASSERT_TRUE(c.lay_out());
    for (const char* command : {"all", "owing"}) {
      const Outcome run = sales({command});
      EXPECT_EQ(run.out, kNoKeysYet);
      EXPECT_EQ(run.err, "Could not read keys-issued.jsonl: " + c.reason + "\n");
      EXPECT_EQ(run.ended, "exit 0");
    }
    // A receipt that finds nothing says why, as `sales paid` does.
    const Outcome receipt = sales({"receipt", "CM-NOPE"});
    EXPECT_EQ(receipt.out, "");
    EXPECT_EQ(receipt.err, "No key issued against \"CM-NOPE\".\nCould not read keys-issued.jsonl: " +
                               c.reason + "\n");
    EXPECT_EQ(receipt.ended, "exit 0");
  }
}

// `sales paid` and `sales receipt` answer as before; a sale not found in a
// ledger with lines that could not be read gets one more line.
TEST_F(UnreadLines, NotFoundPointsToTheLinesNotRead) {
  const std::string not_found_paid =
      "No key issued against \"CM-NOPE\".\nRun `sales` to see the references.\n";
  const std::string not_found_receipt = "No key issued against \"CM-NOPE\".\n";
  struct Ledger {
    const char* what;
    std::string text;
    std::string hint;
  };
  const Ledger ledgers[] = {
      {"records only", kSampleLedger, ""},
      {"one line", kSampleLedger + kNoIssued + "\n\n",
       "(1 line of keys-issued.jsonl could not be read: run `sales` to see which.)\n"},
      {"three lines", kNoIssued + "\n" + kSampleLedger + "#\n" + kQuotedAmount,
       "(3 lines of keys-issued.jsonl could not be read: run `sales` to see which.)\n"},
      // None of it is read: every line that is not blank is a line not read.
      {"not UTF-8", kSampleLedger + "\n\xFF\n",
       "(4 lines of keys-issued.jsonl could not be read: run `sales` to see which.)\n"},
  };
  for (const Ledger& l : ledgers) {
    SCOPED_TRACE(l.what);
    write(kLedger, l.text);
    const Outcome paid = sales({"paid", "CM-NOPE"});
    EXPECT_EQ(paid.out, "");
    EXPECT_EQ(paid.err, not_found_paid + l.hint);
    EXPECT_EQ(paid.ended, "exit 0");
    const Outcome receipt = sales({"receipt", "CM-NOPE"});
    EXPECT_EQ(receipt.out, "");
    EXPECT_EQ(receipt.err, not_found_receipt + l.hint);
    EXPECT_EQ(receipt.ended, "exit 0");
    EXPECT_EQ(read(kLedger), l.text);
    EXPECT_EQ(names(), std::vector<std::string>{kLedger});
  }
}

// A sale that is found is answered as ever, whatever else the ledger holds.
TEST_F(UnreadLines, FoundSalesSayNothingMore) {
  write(kLedger, kNoIssued + "\n" + kSampleLedger + "#\n");
  const Outcome receipt = sales({"receipt", "CM-K9E2"});
  EXPECT_EQ(receipt.err, "");
  EXPECT_EQ(receipt.out.substr(0, 11), "CINDERMOSS\n");
  const Outcome paid = sales({"paid", "CM-HA4B1"});
  EXPECT_EQ(paid.out, "Marked paid: CM-HA4B1 \u2014 Oak & Pine Joinery (perpetual), R5000.00\n");
  EXPECT_EQ(paid.err, "");
  const Outcome again = sales({"paid", "CM-HA4B1"});
  EXPECT_EQ(again.out.substr(0, 24), "Already marked paid on 2");
  EXPECT_EQ(again.err, "");
}

}  // namespace
}  // namespace sales_test
