// A console that cannot be written to (`sales | head -1`, `sales >/dev/full`,
// a closed descriptor): the program stops writing, is not killed, ends with
// status 0, and what it did to the files stands, untouched by stray text.
#include <string>
#include <vector>

#include "sales_fixture.hpp"
#include "sample_sales.hpp"

namespace sales_test {
namespace {

#ifdef _WIN32
// Windows has no device like /dev/full that refuses every write.
const Sink kBroken[] = {Sink::closed_pipe, Sink::closed};
#else
const Sink kBroken[] = {Sink::dev_full, Sink::closed_pipe, Sink::closed};
#endif

const char* name_of(Sink sink) {
  switch (sink) {
    case Sink::captured:
      return "captured";
    case Sink::dev_full:
      return "/dev/full";
    case Sink::closed_pipe:
      return "closed pipe";
    case Sink::closed:
      return "closed";
    case Sink::full_nonblocking_pipe:
      return "full non-blocking pipe";
  }
  return "?";
}

using BrokenOutput = SalesDir;

// Each stream that breaks loses only its own text: the other still carries
// all of its own.
TEST_F(BrokenOutput, EveryCommandEndsNormally) {
  // Long enough that the report takes more than one pipe's worth of writes,
  // with a line that is no record, so that the report has a note on
  // standard error too.
  std::string ledger = "not a record\n";
  for (int i = 0; i < 2000; ++i) ledger += kOakPine + "\n";
  write(kLedger, ledger);
  const std::vector<std::vector<std::string>> commands = {
      {}, {"owing"}, {"Paid"}, {"paid"}, {"receipt", "CM-NOPE"}};
  for (const auto& args : commands) {
    const Outcome whole = sales(args);
    ASSERT_EQ(whole.ended, "exit 0");
    ASSERT_NE(whole.err, "");
    for (const Sink sink : kBroken) {
      SCOPED_TRACE(std::string(name_of(sink)) + (args.empty() ? "" : " " + args[0]));
      const Outcome out_broken = sales(args, {.out = sink});
      EXPECT_EQ(out_broken.ended, "exit 0");
      EXPECT_EQ(out_broken.err, whole.err);
      const Outcome err_broken = sales(args, {.err = sink});
      EXPECT_EQ(err_broken.ended, "exit 0");
      EXPECT_EQ(err_broken.out, whole.out);
    }
  }
  EXPECT_EQ(read(kLedger), ledger);
  EXPECT_EQ(names(), std::vector<std::string>{kLedger});
}

TEST_F(BrokenOutput, AMarkedSaleStaysMarked) {
  for (const Sink sink : kBroken) {
    SCOPED_TRACE(name_of(sink));
    write(kLedger, kSampleLedger);
    const std::int64_t before = clock_secs();
    const Outcome run = sales({"paid", "CM-HA4B1"}, {.out = sink, .err = sink});
    const std::int64_t after = clock_secs();
    EXPECT_EQ(run.ended, "exit 0");
    const std::string ledger = read(kLedger).value_or("");
    const std::int64_t paid = first_paid_stamp(ledger).value_or(-1);
    EXPECT_GE(paid, before);
    EXPECT_LE(paid, after);
    // Exactly the records: no console text has found its way into the file.
    EXPECT_EQ(ledger, paid_line(kOakPine, paid) + "\n" + kKloof + "\n" + kTestKey + "\n");
    EXPECT_EQ(names(), std::vector<std::string>{kLedger});
  }
}

// Standard error still works: the seller is told the payment is recorded,
// or they would mark it again. (A closed standard output is /dev/null by the
// time anything is written, which takes every byte.)
TEST_F(BrokenOutput, AMarkedSaleIsToldOnStandardError) {
  for (const Sink sink : kBroken) {
    if (sink == Sink::closed) continue;
    SCOPED_TRACE(name_of(sink));
    write(kLedger, kSampleLedger);
    const Outcome run = sales({"paid", "cm-ha4b1"}, {.out = sink});
    EXPECT_EQ(run.ended, "exit 0");
    EXPECT_EQ(run.err,
              "The ledger was updated (CM-HA4B1 is marked paid), but the confirmation could not "
              "be shown.\n");
    EXPECT_TRUE(first_paid_stamp(read(kLedger).value_or("")).has_value());
  }
}

// `sales-books` says when its standard output refused text, and exits 1:
// `sales-books export > books.csv || alert` must not take a cut-short file
// for the books. Every command, text listings and the other forms alike;
// what a command does to its files stands. A command that changed the
// ledger says so itself, and ends with 0 as `sales paid` does: the change
// is made, and a caller told of a failure would make it again.
TEST_F(BrokenOutput, BooksSaysItsOutputWasCutShort) {
  const std::string kCutShort =
      "sales-books: could not write to standard output, so what it shows is incomplete.\n";
  struct Case {
    std::vector<std::string> args;
    bool changes_files;  // the ledger, or a file of its own
    bool tells_itself = false;  // of a change to the ledger it could not confirm
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"months"}, false},
      {{"months", "-O", "csv"}, false},
      {{"months", "-O", "json"}, false},
      {{"years"}, false},
      {{"owing"}, false},
      {{"owing", "-O", "csv"}, false},
      {{"owing", "--by-customer", "-O", "json"}, false},
      {{"renewals", "--as-of", "2026-03-01"}, false},
      {{"export"}, false},
      {{"export", "-O", "csv"}, false},
      {{"export", "-O", "json"}, false},
      {{"check"}, false},
      {{"check", "-O", "csv"}, false},
      {{"help"}, false},
      {{"help", "export"}, false},
      {{"--help"}, false},
      {{"--version"}, false},
      {{"merge"}, false},
      {{"receipt", "CM-K9E2"}, true},
      {{"html"}, true},
      {{"paid", "CM-HA4B1"}, true, true},
  };
  // No sale twice, so that check finds nothing and ends with 0 when it can.
  const std::string ledger = kOakPine + "\n" + kKloof + "\n";
#ifdef _WIN32
  const Sink sinks[] = {Sink::closed_pipe};
#else
  const Sink sinks[] = {Sink::dev_full, Sink::closed_pipe};
#endif
  for (const Case& c : cases) {
    for (const Sink sink : sinks) {
      std::string typed = "sales-books";
      for (const std::string& word : c.args) typed += " " + word;
      SCOPED_TRACE(std::string(name_of(sink)) + ": " + typed);
      write(kLedger, ledger);
      for (const std::string& name : names()) {
        if (name != kLedger) std::filesystem::remove(dir_ / name);
      }
      const Outcome whole = run_program(SALES_BOOKS_BINARY, dir_, c.args);
      ASSERT_EQ(whole.ended, "exit 0");
      ASSERT_NE(whole.out, "");
      const std::string ledger_after = read(kLedger).value_or("");
      const std::vector<std::string> names_after = names();
      write(kLedger, ledger);
      for (const std::string& name : names()) {
        if (name != kLedger) std::filesystem::remove(dir_ / name);
      }
      const Outcome cut = run_program(SALES_BOOKS_BINARY, dir_, c.args, {.out = sink});
      if (c.tells_itself) {
        EXPECT_EQ(cut.ended, "exit 0");
        EXPECT_TRUE(cut.err.ends_with("but the confirmation could not be shown.\n")) << cut.err;
        // Marked paid (stamped with its own moment), the rest as it was.
        const std::string marked = read(kLedger).value_or("");
        EXPECT_NE(marked, ledger);
        EXPECT_TRUE(marked.starts_with(kOakPine.substr(0, kOakPine.size() - 1) + ",\"paid\":"));
        EXPECT_TRUE(marked.ends_with("\n" + kKloof + "\n"));
        EXPECT_EQ(names(), names_after);
        continue;
      }
      EXPECT_EQ(cut.ended, "exit 1");
      if (c.changes_files) {
        // Its own note of what it did may come first.
        EXPECT_TRUE(cut.err.ends_with(kCutShort)) << cut.err;
        EXPECT_EQ(names(), names_after);
      } else {
        EXPECT_EQ(cut.err, whole.err + kCutShort);
        EXPECT_EQ(read(kLedger), ledger_after);
      }
    }
  }
}

#ifdef __linux__
// A non-blocking pipe is not a broken one: when it is full the program waits
// for the reader and writes the rest, report and totals.
TEST_F(BrokenOutput, ANonBlockingPipeGetsEveryByte) {
  std::string ledger;
  for (int i = 0; i < 4000; ++i) ledger += kOakPine + "\n";
  write(kLedger, ledger);
  const Outcome whole = sales({});
  ASSERT_GT(whole.out.size(), 4u * 65536u);
  const Outcome slow = sales({}, {.out = Sink::full_nonblocking_pipe});
  EXPECT_EQ(slow.ended, "exit 0");
  EXPECT_EQ(slow.err, "");
  EXPECT_EQ(slow.out.size(), whole.out.size());
  EXPECT_TRUE(slow.out == whole.out);
}
#endif

TEST_F(BrokenOutput, AReceiptIsWrittenWhole) {
  write(kLedger, kSampleLedger);
  const Outcome shown = sales({"receipt", "CM-K9E2"});
  const std::string receipt = read("receipt-CM-K9E2.txt").value_or("");
  ASSERT_EQ(shown.out, receipt + "\nWritten to receipt-CM-K9E2.txt\n");
  for (const Sink sink : kBroken) {
    SCOPED_TRACE(name_of(sink));
    std::filesystem::remove(dir_ / "receipt-CM-K9E2.txt");
    const Outcome run = sales({"receipt", "CM-K9E2"}, {.out = sink, .err = sink});
    EXPECT_EQ(run.ended, "exit 0");
    EXPECT_EQ(read("receipt-CM-K9E2.txt"), receipt);
    EXPECT_EQ(read(kLedger), kSampleLedger);
  }
}

}  // namespace
}  // namespace sales_test
