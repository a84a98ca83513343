// `sales-books` commands that change the ledger, run with standard output on
// a full disk: the change is made, and since the confirmation is lost, the
// seller is told on standard error, or they would make the change again.
// The status says the change was made, so that a script does not redo it.
#include <filesystem>
#include <string>
#include <vector>

#include "sales_fixture.hpp"
#include "sample_sales.hpp"

namespace sales_test {
namespace {

#ifndef _WIN32  // Windows has no device like /dev/full that refuses every write.

class BooksBrokenOutput : public SalesDir {
 protected:
  Outcome books(const std::vector<std::string>& args, Streams streams = {}) const {
    return run_program(SALES_BOOKS_BINARY, dir_, args, streams);
  }
};

TEST_F(BooksBrokenOutput, AMarkedSaleIsToldOnStandardError) {
  write(kLedger, kSampleLedger);
  const Outcome run = books({"paid", "cm-ha4b1", "--on", "2025-03-15"}, {.out = Sink::dev_full});
  EXPECT_EQ(run.err,
            "The ledger was updated (CM-HA4B1 is marked paid), but the confirmation could not "
            "be shown.\n");
  EXPECT_EQ(run.ended, "exit 0");
  EXPECT_EQ(first_paid_stamp(read(kLedger).value_or("")), 1741996800);  // 2025-03-15
}

TEST_F(BooksBrokenOutput, AMergeIsToldOnStandardError) {
  const std::string copy = "keys-issued.sync-conflict-20261213-101500-ABCDEF1.jsonl";
  const std::string only_in_copy =
      R"({"issued":1742100000,"machine":"H-00C0FFEE","name":"Copy Cabinets",)"
      R"("reference":"CM-FFEE","plan":"perpetual","amount_cents":500000})";
  write(kLedger, kOakPine + "\n");
  write(copy, kOakPine + "\n" + only_in_copy + "\n");
  const Outcome run = books({"merge"}, {.out = Sink::dev_full});
  EXPECT_EQ(run.err, "The ledger was updated (took in 1 sale and 0 payments from " + copy +
                         "; the copy is now " + copy +
                         ".merged), but the confirmation could "
                         "not be shown.\n");
  EXPECT_EQ(run.ended, "exit 0");
  EXPECT_EQ(read(kLedger), kOakPine + "\n" + only_in_copy + "\n");
  EXPECT_EQ(names(), (std::vector<std::string>{kLedger, copy + ".merged"}));

  // A copy with nothing new changes only its own name; that is said too.
  std::filesystem::remove(dir_ / (copy + ".merged"));
  write(copy, kOakPine + "\n");
  const Outcome again = books({"merge"}, {.out = Sink::dev_full});
  EXPECT_EQ(again.err, "Nothing was taken in from " + copy + " (the copy is now " + copy +
                           ".merged), but the confirmation could not be shown.\n");
  EXPECT_EQ(again.ended, "exit 0");
}

#endif

}  // namespace
}  // namespace sales_test
