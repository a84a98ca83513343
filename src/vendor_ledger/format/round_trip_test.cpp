// Every record the writer produces must read back as the same record.
#include <gtest/gtest.h>

#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/testing/random_sales.hpp"

namespace vendor_ledger {
namespace {

TEST(RoundTrip, EveryWrittenLineReadsBackAsTheSameRecord) {
  RandomSales maker(20261212);
  for (int i = 0; i < 20000; ++i) {
    const Sale sale = maker.make();
    const std::string line = sale_json(sale);
    ASSERT_EQ(line.find('\n'), std::string::npos);
    const auto read = parse_sale_line(line);
    ASSERT_TRUE(read.has_value()) << line << "\n" << read.error();
    ASSERT_EQ(*read, sale) << line;
    ASSERT_EQ(sale_json(*read), line);
  }
}

}  // namespace
}  // namespace vendor_ledger
