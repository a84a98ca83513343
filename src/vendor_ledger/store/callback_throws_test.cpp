// A caller's callback that throws: the exception reaches the caller, from
// one reading thread or several, and nothing is left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

namespace fs = std::filesystem;

// What the callbacks throw: the reference of the record they were given.
struct Thrown {
  std::string reference;
};

class CallbackThrows : public InTemporaryDirectory,
                       public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    InTemporaryDirectory::SetUp();
    // In parts, even a small ledger is read by three threads, the caller's
    // and two of their own.
    if (GetParam()) {
      set_smallest_reading_part(1);
      options_.reading_threads = 3;
    }
    for (int i = 0; i < 60; ++i) ledger_ += test_line(test_sale(i, "R" + std::to_string(i)));
    write(kLedgerFile, ledger_);
  }
  void TearDown() override {
    set_smallest_reading_part(std::uint64_t{4} << 20);
    InTemporaryDirectory::TearDown();
  }

  LedgerOptions options_;
  std::string ledger_;
};

// Throws for the record `thrower` (the last part's when in parts), else
// says `answer`.
auto throws_at(const char* thrower, bool answer = false) {
  return [thrower, answer](const Sale& sale) {
    if (sale.reference == thrower) throw Thrown{sale.reference};
    return answer;
  };
}

TEST_P(CallbackThrows, TheExceptionReachesTheCallerAndNothingIsLeftBehind) {
  const struct {
    const char* reader;
    std::function<void(const LedgerOptions&)> call;
  } readers[] = {
      {"scan_ledger", [](const LedgerOptions& o) { scan_ledger(throws_at("R59", true), o); }},
      {"scan_ledger with a check",
       [](const LedgerOptions& o) {
         LedgerCheck check;
         scan_ledger(throws_at("R59", true), check, o);
       }},
      {"find_first_sale",
       [](const LedgerOptions& o) {
         find_first_sale(
             [](std::string_view, std::string_view reference) {
               if (reference == "R59") throw Thrown{std::string(reference)};
               return false;
             },
             o);
       }},
      {"scan_ledger_in_parts",
       [](const LedgerOptions& o) {
         std::vector<std::function<void(const Sale&)>> visitors(3, [](const Sale& sale) {
           throws_at("R59")(sale);
         });
         scan_ledger_in_parts(visitors, o);
       }},
      {"update_first_sale's matches",
       [](const LedgerOptions& o) {
         (void)update_first_sale(throws_at("R59"), [](Sale&) { return true; }, o);
       }},
      {"update_first_sale's change",
       [](const LedgerOptions& o) {
         (void)update_first_sale([](const Sale& s) { return s.reference == "R59"; },
                                 [](Sale& s) -> bool { throw Thrown{s.reference}; }, o);
       }},
      {"update_ledger's change",
       [](const LedgerOptions& o) {
         (void)update_ledger(
             [](std::vector<Sale>& sales) -> bool {
               sales[0].paid = 42;
               throw Thrown{sales.back().reference};
             },
             o);
       }},
  };
  for (const auto& r : readers) {
    SCOPED_TRACE(r.reader);
    try {
      r.call(options_);
      ADD_FAILURE() << "nothing was thrown";
    } catch (const Thrown& thrown) {
      EXPECT_EQ(thrown.reference, "R59");
    }
    EXPECT_EQ(read(kLedgerFile), ledger_);
    EXPECT_FALSE(fs::exists(kLedgerTempFile));
    // The writers' lock went with the exception: a writer that will not
    // wait gets it at once.
    LedgerOptions impatient = options_;
    impatient.lock_patience = std::chrono::milliseconds(0);
    const auto written = update_first_sale([](const Sale&) { return false; },
                                           [](Sale&) { return false; }, impatient);
    EXPECT_TRUE(written.has_value()) << written.error().text;
  }
}

// Several threads throw at once: the caller gets the one from the earliest
// part of the ledger, as a single reader would have met it first.
TEST_P(CallbackThrows, OfSeveralThrownTheEarliestInTheLedgerReachesTheCaller) {
  std::vector<std::function<void(const Sale&)>> visitors(3, [](const Sale& sale) {
    throw Thrown{sale.reference};
  });
  try {
    scan_ledger_in_parts(visitors, options_);
    ADD_FAILURE() << "nothing was thrown";
  } catch (const Thrown& thrown) {
    EXPECT_EQ(thrown.reference, "R0");
  }
}

INSTANTIATE_TEST_SUITE_P(OneThreadAndSeveral, CallbackThrows, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "InParts" : "Whole"; });

}  // namespace
}  // namespace vendor_ledger
