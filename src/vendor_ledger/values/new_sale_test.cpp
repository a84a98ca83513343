/*
 * Table tests for the sale values: plan_for_term at and around each boundary,
 * reference_for_installation on trimming, hyphens and multi-byte text, new_sale_text_fault on each
 * fault kind, and check_new_sale breaking one field at a time to confirm which field and fault it
 * names.
 */
#include <gtest/gtest.h>

#include <vendor_ledger/vendor_ledger.hpp>

namespace vendor_ledger {
namespace {

TEST(PlanForTerm, PriceList) {
  // Boundaries sit one second apart: 86399 is still a test, 86400 is "1 days", and only exactly
  // 2678400 or 31622400 earns a priced plan; INT64_MAX just divides down to whole days.
  const std::pair<std::optional<std::int64_t>, PlanOutcome> cases[] = {
      {std::nullopt, {"perpetual", 500000, false}},
      {INT64_MIN, {"test", 0, true}},
      {-5, {"test", 0, true}},
      {0, {"test", 0, true}},
      {180, {"test", 0, true}},
      {86399, {"test", 0, true}},
      {86400, {"1 days", 0, false}},
      {2 * 86400 - 1, {"1 days", 0, false}},
      {30 * 86400, {"30 days", 0, false}},
      {2678399, {"30 days", 0, false}},
      {2678400, {"monthly", 15000, false}},
      {2678401, {"31 days", 0, false}},
      {62 * 86400, {"62 days", 0, false}},
      {31536000, {"365 days", 0, false}},
      {31622400, {"yearly", 150000, false}},
      {31622401, {"366 days", 0, false}},
      {INT64_MAX, {"106751991167300 days", 0, false}},
  };
  for (const auto& [term, outcome] : cases) {
    EXPECT_EQ(plan_for_term(term), outcome) << (term ? std::to_string(*term) : "none");
  }
}

TEST(ReferenceForInstallation, Table) {
  // Only the first hyphen splits: "Q-R-STUVW" has prefix Q and rest R-STUVW, whose last four code
  // points give CM-QTUVW, and "h-" leaves an empty tail.
  const std::pair<std::string, std::string> cases[] = {
      {"ab-12345678", "CM-AB5678"},
      {"  x-9z  ", "CM-X9Z"},
      {"-1234567", "CM-4567"},
      {"-12", "CM--12"},
      {"ABCDEFG", "CM-DEFG"},
      {"Q-R-STUVW", "CM-QTUVW"},
      {"", "CM-"},
      {" \t\xC2\xA0\xE3\x80\x80", "CM-"},
      {"h-", "CM-H"},
      {"h-5f20a4b1", "CM-HA4B1"},
      // Characters are code points, and upper-casing may lengthen the text.
      {"stra\xC3\x9F" "e-\xC3\xA9t\xC3\xA9\xC3\xA9t\xC3\xA9", "CM-STRASSE\xC3\x89\xC3\x89T\xC3\x89"},
      {"x-abc\xC3\x9F", "CM-XBCSS"},
  };
  for (const auto& [installation, reference] : cases) {
    EXPECT_EQ(reference_for_installation(installation), reference) << installation;
  }
}

TEST(NewSaleText, EmptyNotUtf8AndControlCharactersAreRefused) {
  using enum NewTextFault;
  // A tab counts as a control character, so a name cannot hold one.
  const std::pair<std::string, std::optional<NewTextFault>> cases[] = {
      {"Oak & Pine Joinery", std::nullopt},
      {"Zo\u00eb's Wood \u2014 \u00d7 \U0001F600", std::nullopt},
      {"", empty},
      {"H-5F20\xE9", not_utf8},
      {"\xC3", not_utf8},
      {"Evil\x1B[2J", control_character},
      {"Oak\tPine", control_character},
      {"Oak\u0085Pine", control_character},
      {"Oak \u202EyeniojP", control_character},
      {"\u2067x", control_character},
      // Bad bytes are named before what follows them.
      {"\xFF\x1B", not_utf8},
  };
  for (const auto& [text, fault] : cases) {
    EXPECT_EQ(new_sale_text_fault(text), fault) << ::testing::PrintToString(text);
  }
}

TEST(NewSaleText, CheckNamesTheFirstTextThatBreaksTheRule) {
  Sale sale;
  sale.machine = "H-5F20A4B1";
  sale.name = "Oak & Pine Joinery";
  sale.reference = "CM-HA4B1";
  sale.plan = "perpetual";
  EXPECT_EQ(check_new_sale(sale), std::nullopt);  // the note may be empty
  // Member pointers let one loop break each field in turn on a copy of a valid sale, so any fault
  // found comes from that field alone.
  const std::pair<std::string Sale::*, std::string_view> fields[] = {
      {&Sale::machine, "machine"}, {&Sale::name, "name"}, {&Sale::reference, "reference"},
      {&Sale::plan, "plan"},       {&Sale::note, "note"}};
  for (const auto& [member, name] : fields) {
    // Both bad values are non-empty, so the note gets the same checks as the other fields once it
    // holds text.
    for (const auto& [bad, fault] : {std::pair<std::string, NewTextFault>{"\u202E", NewTextFault::control_character},
                                    {"a\xE9", NewTextFault::not_utf8}}) {
      Sale broken = sale;
      broken.*member = bad;
      EXPECT_EQ(check_new_sale(broken), (NewSaleFault{name, fault})) << name;
    }
    // The note is left out here because check_new_sale lets it stay empty.
    if (name != "note") {
      Sale empty = sale;
      empty.*member = "";
      EXPECT_EQ(check_new_sale(empty), (NewSaleFault{name, NewTextFault::empty})) << name;
    }
  }
}

}  // namespace
}  // namespace vendor_ledger
