// The table that Windows builds use in place of ICU gives ICU's answers, for
// every character. When ICU moves to a newer Unicode this fails: run
// tools/gen_unicode_table again (the target regenerate_unicode_table).
#include "vendor_ledger/text/unicode_table.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <string>

#include "vendor_ledger/text/utf8.hpp"

namespace vendor_ledger::unicode_table {
namespace {

bool is_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// ICU's full upper case of a whole UTF-8 text in the root locale.
std::string icu_upper(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string wide(text.size() + 1, u'\0');
  int32_t wide_length = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  std::u16string upper(wide.size() * 3 + 16, u'\0');
  const int32_t upper_length = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()),
                                            wide.data(), wide_length, "", &status);
  std::string out(static_cast<std::size_t>(upper_length) * 3 + 16, '\0');
  int32_t out_length = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, upper.data(), upper_length,
              &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

std::string table_upper(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    append_upper(out, d.code_point);
    i += d.length;
  }
  return out;
}

TEST(UnicodeTable, AgreesWithIcuOnEveryCharacter) {
  int differences = 0;
  for (char32_t c = 0; c <= 0x10FFFF && differences < 20; ++c) {
    if (is_surrogate(c)) continue;  // not in valid UTF-8, so never looked up
    std::string one;
    utf8::append(one, c);
    const bool icu_space = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
    if (is_white_space(c) != icu_space) {
      ADD_FAILURE() << "White_Space of U+" << std::hex << static_cast<unsigned>(c);
      ++differences;
    }
    std::string upper;
    append_upper(upper, c);
    if (upper != icu_upper(one)) {
      ADD_FAILURE() << "upper case of U+" << std::hex << static_cast<unsigned>(c);
      ++differences;
    }
  }
}

// The table maps each character alone. That is ICU's answer for whole texts
// too, because in the root locale no upper case depends on the characters
// around it: the context rules belong to Lithuanian (a dot above after i),
// Turkish and Greek, and final sigma matters only for lower case.
TEST(UnicodeTable, WholeTextsMapCharacterByCharacter) {
  std::string every;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!is_surrogate(c)) utf8::append(every, c);
  }
  EXPECT_TRUE(table_upper(every) == icu_upper(every));
  // Neighbours that a context rule would look at.
  const std::string texts[] = {
      "i\xCC\x87",                          // i, combining dot above
      "\xCE\xB1\xCD\x85\xCC\x81",           // alpha, ypogegrammeni, acute
      "\xE1\xBE\xB3\xCC\x81",               // alpha with ypogegrammeni, acute
      "\xCE\xB9\xCC\x88\xCC\x81",           // iota, diaeresis, acute
      "\xCF\x83\xCF\x82 \xCE\xBF\xCF\x82",  // sigma, final sigma
      "\xC3\x9F\xEF\xAC\x80\xC5\x89",       // sharp s, ff ligature, n preceded by apostrophe
  };
  for (const std::string& text : texts) EXPECT_EQ(table_upper(text), icu_upper(text)) << text;
}

}  // namespace
}  // namespace vendor_ledger::unicode_table
