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
      // In ranges, a thread that throws while another waits for its turn to
      // flush: the waiting one must not wait for ever.
      {"scan_ledger_in_ranges's visit",
       [](const LedgerOptions& o) {
         std::vector<NumberedPartVisit> visitors(
             3, [](const Sale& sale, std::uint64_t) { throws_at("R59")(sale); });
         LedgerCheck check;
         scan_ledger_in_ranges(visitors, 100, [](std::size_t, std::uint64_t) {}, check, o);
       }},
      {"scan_ledger_in_ranges's flush",
       [](const LedgerOptions& o) {
         std::vector<std::string> last(3);
         std::vector<NumberedPartVisit> visitors;
         for (std::size_t k = 0; k < 3; ++k) {
           visitors.emplace_back([&last, k](const Sale& sale, std::uint64_t) { last[k] = sale.reference; });
         }
         LedgerCheck check;
         scan_ledger_in_ranges(
             visitors, 100,
             [&last](std::size_t k, std::uint64_t) {
               if (last[k] == "R59") throw Thrown{last[k]};
             },
             check, o);
       }},
      {"scan_ledger_measured_in_ranges's measure",
       [](const LedgerOptions& o) {
         std::vector<NumberedPartVisit> measure(
             3, [](const Sale& sale, std::uint64_t) { throws_at("R59")(sale); });
         std::vector<NumberedPartVisit> visitors(3, [](const Sale&, std::uint64_t) {});
         LedgerCheck check;
         scan_ledger_measured_in_ranges(measure, [](std::span<const std::uint64_t>) {}, visitors,
                                        100, [](std::size_t, std::uint64_t) {}, check, o);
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

// In ranges, a thread that throws early leaves the others waiting for its
// turn to flush: they must not wait for ever.
TEST_P(CallbackThrows, InRangesAThreadThatThrowsLeavesNoneWaiting) {
  for (const bool in_flush : {false, true}) {
    // Whether each visitor's range holds R1 (chars: threads write their own).
    std::vector<char> holds_r1(3, 0);
    std::vector<NumberedPartVisit> visitors;
    for (std::size_t k = 0; k < 3; ++k) {
      visitors.emplace_back([&holds_r1, k, in_flush](const Sale& sale, std::uint64_t) {
        if (!in_flush) throws_at("R1")(sale);
        if (sale.reference == "R1") holds_r1[k] = 1;
      });
    }
    LedgerCheck check;
    try {
      scan_ledger_in_ranges(
          visitors, 100,
          [&holds_r1](std::size_t k, std::uint64_t) {
            if (holds_r1[k] != 0) throw Thrown{"R1"};
          },
          check, options_);
      ADD_FAILURE() << "nothing was thrown";
    } catch (const Thrown& thrown) {
      EXPECT_EQ(thrown.reference, "R1") << in_flush;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OneThreadAndSeveral, CallbackThrows, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "InParts" : "Whole"; });

}  // namespace
}  // namespace vendor_ledger
