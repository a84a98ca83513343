// An append that fails part-way takes back what it wrote. A file-size limit
// stops a real write part-way, as a disk that fills up does.
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include <csignal>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/testing/test_directory.hpp"
#include "vendor_ledger/testing/test_sales.hpp"

namespace vendor_ledger {
namespace {

class AppendFailure : public InTemporaryDirectory {};

TEST_F(AppendFailure, AWriteThatStopsPartWayLeavesTheLedgerAsItWas) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit to stop a write with";
#else
  const std::string before = sale_json(test_sale(1, "A")) + "\n";
  const std::string added = sale_json(test_sale(2, "B")) + "\n";
  write(kLedgerFile, before);

  // Room for part of the new line only. Past the limit the system sends
  // SIGXFSZ, which would end the test; ignored, the write fails with EFBIG.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit room = saved;
  room.rlim_cur = before.size() + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &room), 0);
  const auto appended = append_sale(test_sale(2, "B"));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, previous);

  ASSERT_FALSE(appended.has_value());
  EXPECT_EQ(appended.error().text, "File too large (os error 27)");
  EXPECT_EQ(read(kLedgerFile), before);
  // With room again, the next append adds exactly its line: nothing of the
  // failed one is left for it to join.
  ASSERT_TRUE(append_sale(test_sale(2, "B")).has_value());
  EXPECT_EQ(read(kLedgerFile), before + added);
#endif
}

}  // namespace
}  // namespace vendor_ledger
