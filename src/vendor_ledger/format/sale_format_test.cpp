// The field table drives the line format: these hold the table to the
// record itself, so that a field added to Sale and forgotten in the table
// (or listed twice) stops the build of the tests.
#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

#include "vendor_ledger/format/sale_format.hpp"

namespace vendor_ledger {
namespace {

// Converts to anything: brace-initialising an aggregate from N of these
// compiles exactly when it has at least N members.
struct AnyValue {
  template <class T>
  operator T() const { return T{}; }
};

template <class T, std::size_t... i>
constexpr bool takes_values(std::index_sequence<i...>) {
  return requires { T{(static_cast<void>(i), AnyValue{})...}; };
}

template <class T, std::size_t n = 0>
constexpr std::size_t member_count() {
  if constexpr (!takes_values<T>(std::make_index_sequence<n + 1>())) {
    return n;
  } else {
    return member_count<T, n + 1>();
  }
}

constexpr bool table_members_differ() {
  for (std::size_t a = 0; a < kSaleFieldCount; ++a) {
    for (std::size_t b = a + 1; b < kSaleFieldCount; ++b) {
      const FieldRow &x = kSaleFields[a], &y = kSaleFields[b];
      if (x.kind != y.kind) continue;
      if ((x.integer && x.integer == y.integer) ||
          (x.optional_integer && x.optional_integer == y.optional_integer) ||
          (x.text && x.text == y.text) || (x.flag && x.flag == y.flag)) {
        return false;
      }
    }
  }
  return true;
}

constexpr bool each_entry_names_its_member() {
  for (const FieldRow& rule : kSaleFields) {
    const int set = (rule.integer != nullptr) + (rule.optional_integer != nullptr) +
                    (rule.text != nullptr) + (rule.flag != nullptr);
    const bool of_kind = (rule.kind == FieldKind::integer && rule.integer) ||
                         (rule.kind == FieldKind::optional_integer && rule.optional_integer) ||
                         (rule.kind == FieldKind::text && rule.text) ||
                         (rule.kind == FieldKind::flag && rule.flag);
    if (set != 1 || !of_kind) return false;
  }
  return true;
}

static_assert(member_count<Sale>() == kSaleFieldCount,
              "every member of Sale has one entry in kSaleFields");
static_assert(table_members_differ(), "no member of Sale has two entries in kSaleFields");
static_assert(each_entry_names_its_member());

// What the table says is what the writer and the reader do: the members a
// default record leaves out are exactly the fields not required, and a line
// without a required field is no record.
TEST(SaleFormat, TheTableSaysWhatTheWriterOmitsAndTheReaderRequires) {
  Sale sale;
  sale.machine = "H-1";
  sale.name = "N";
  sale.reference = "CM-1";
  sale.plan = "p";
  const std::string line = sale_json(sale);
  for (const FieldRow& rule : kSaleFields) {
    SCOPED_TRACE(std::string(rule.name));
    const std::string key = std::string(member_key(rule.field).key());
    EXPECT_EQ(line.find(key) != std::string::npos, rule.required) << line;
    EXPECT_EQ(writer_omits(sale, rule.field), !rule.required);
    if (!rule.required) continue;
    // The writer's line without this member.
    std::string without;
    for (const FieldRow& other : kSaleFields) {
      if (other.field == rule.field || writer_omits(sale, other.field)) continue;
      without += without.empty() ? "{" : ",";
      without += member_key(other.field).key();
      append_field_value(without, sale, other.field);
    }
    without += "}";
    const auto read = parse_sale_line(without);
    ASSERT_FALSE(read.has_value()) << without;
    EXPECT_EQ(read.error(), "missing field `" + std::string(rule.name) + "`") << without;
  }
}

}  // namespace
}  // namespace vendor_ledger
