#include <gtest/gtest.h>

#ifndef _WIN32
#include <unicode/uloc.h>
#endif

#include <string>
#include <string_view>
#include <vector>
#include <vendor_ledger/vendor_ledger.hpp>

#include "vendor_ledger/text/utf8.hpp"

namespace vendor_ledger {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  cm-ha4b1  ", "cm-ha4b1"},
      {"a b", "a b"},
      // NEL, NO-BREAK SPACE, OGHAM SPACE MARK, EN QUAD, HAIR SPACE, LINE and
      // PARAGRAPH SEPARATOR, NARROW NBSP, MEDIUM MATHEMATICAL SPACE, IDEOGRAPHIC SPACE
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80x\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
       "\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
       "x"},
      // ZERO WIDTH SPACE and BYTE ORDER MARK are not White_Space.
      {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},
      // Bad bytes are kept and stop the trim.
      {" \xFF x \xC3 ", "\xFF x \xC3"},
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

TEST(ToUpper, FullMappingWithoutLanguageRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"cm-ha4b1", "CM-HA4B1"},
      {"stra\xC3\x9F" "e", "STRASSE"},          // ß -> SS
      {"\xEF\xAC\x81", "FI"},                     // ﬁ ligature -> FI
      {"\xC5\x89", "\xCA\xBCN"},                  // ŉ -> ʼN
      {"i\xC4\xB1", "II"},                        // i and dotless ı, no Turkish rule
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // été
      {"\xCF\x82\xCF\x83", "\xCE\xA3\xCE\xA3"},   // final and medial sigma
      {"\xE3\x81\x82", "\xE3\x81\x82"},           // no case
      // Bad bytes pass through and the text around them is still mapped.
      {"a\xFF\xC3\xA9\xC3", "A\xFF\xC3\x89\xC3"},
      {"\xED\xA0\x80x", "\xED\xA0\x80X"},
  };
  for (const auto& [text, upper] : cases) EXPECT_EQ(to_upper(text), upper) << text;
}

TEST(ToUpper, AsciiShortcutAgreesWithTheUnicodeMapping) {
  for (int c = 0; c < 0x80; ++c) {
    const std::string ascii(1, static_cast<char>(c));
    // The "é" forces the whole text through the Unicode path.
    EXPECT_EQ(to_upper(ascii) + "\xC3\x89", to_upper(ascii + "\xC3\xA9")) << c;
    EXPECT_EQ(trim_white_space(ascii).empty(), trim_white_space(ascii + "\xC2\xA0").empty()) << c;
  }
}

TEST(HasControlCharacter, C0DeleteC1AndDirectionOverridesOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"Oak & Pine Joinery", false},
      {"M\xC3\xBCller Schr\xC3\xA4nke \xE2\x80\x94 \xF0\x9F\x98\x80", false},
      {std::string("a\0b", 3), true},
      {"\x01", true},
      {"Evil\x1B[2J", true},
      {"Oak\rR0.00", true},
      {"tab\there", true},
      {"end\n", true},
      {"\x1F", true},
      {" ~", false},                // U+0020 and U+007E: the printable edges
      {"del\x7F", true},
      {"\xC2\x80", true},          // U+0080
      {"CSI\xC2\x9B" "2J", true},  // U+009B
      {"\xC2\x85", true},          // NEL, a control and white space
      {"\xC2\xA0\xC2\xA9", false},  // U+00A0 and U+00A9: just past the C1 range
      // Bad bytes are no characters: not even a lone byte 0x9B.
      {"\x9B\x85\xC2", false},
      {"\xE0\x82\x9B", false},      // an overlong form of U+009B
      {"\xFF\x1B", true},            // but what follows them still counts
      // Bidirectional overrides and isolates, which may turn a row around.
      {"Oak \u202EyeniojP", true},       // RIGHT-TO-LEFT OVERRIDE
      {"\u202A", true},                  // LEFT-TO-RIGHT EMBEDDING, the first
      {"x\u202C", true},                 // POP DIRECTIONAL FORMATTING
      {"\u2066x", true},                 // LEFT-TO-RIGHT ISOLATE
      {"1234567\u2069", true},           // the last, across two words of eight bytes
      {"123456\u202Dx", true},
      {"\u2029\u202F\u2065\u206A", false},  // their neighbours are not
      {"R5000.00  \u2014 owing \u2014 \u2014 \u2014", false},  // nor is a dash
      {"\xE2\x80", false},              // nor the start of one, cut off
  };
  for (const auto& [text, control] : cases) {
    EXPECT_EQ(has_control_character(text), control) << ::testing::PrintToString(text);
  }
  for (int c = 0; c < 0x80; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(has_control_character("x" + one + "\xC3\xA9"), c < 0x20 || c == 0x7F) << c;
  }
}

// Long texts are looked at many bytes at once: each character is found at
// every place in and across those stretches, where it is and with its length,
// and a line feed counts only when line feeds are not shown as lines.
TEST(FindControlCharacter, FindsEachCharacterAtEveryPlaceOfALongText) {
  const struct {
    std::string character;
    bool control;
    bool in_lines;  // still one when line feeds are shown
  } cases[] = {
      {"\x1B", true, true},    {"\r", true, true},           {"\n", true, false},
      {"\x7F", true, true},    {"\xC2\x9B", true, true},      {"\u202E", true, true},
      {"\u2069", true, true},  {"\u2014", false, false},      {"\xC2\xA0", false, false},
      {"\xC3\xA9", false, false}, {" ", false, false},
  };
  for (const auto& one : cases) {
    for (std::size_t at = 0; at <= 40; ++at) {
      // Dashes and line feeds around it, as in a report's rows.
      const std::string text = std::string(at, 'x') + one.character + "\u2014\n" +
                               std::string(40 - at, 'y') + "\n";
      SCOPED_TRACE(::testing::PrintToString(text));
      const TextSpan counted = find_control_character(text);
      const std::size_t first_line_feed = text.find('\n');
      if (one.control) {
        EXPECT_EQ(counted.at, at);
        EXPECT_EQ(counted.length, one.character.size());
      } else {
        EXPECT_EQ(counted.at, first_line_feed);
        EXPECT_EQ(counted.length, 1u);
      }
      const TextSpan in_lines = find_control_character(text, 0, LineFeeds::shown);
      EXPECT_EQ(in_lines.at, one.in_lines ? at : text.size());
      EXPECT_EQ(in_lines.length, one.in_lines ? one.character.size() : 0u);
      // Looking from just past it finds nothing more in lines.
      EXPECT_EQ(find_control_character(text, at + one.character.size(), LineFeeds::shown).length, 0u);
    }
  }
}

// Every three bytes from those at the edges of what starts a control
// character, at every place of a long text: found where a byte-by-byte look
// finds it, however the quick paths cut the text.
TEST(FindControlCharacter, AgreesWithALookAtEachByte) {
  const auto control_length = [](std::string_view text, std::size_t at,
                                  bool shown) -> std::size_t {
    const auto byte = [&](std::size_t k) {
      return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    const unsigned b0 = byte(at), b1 = byte(at + 1), b2 = byte(at + 2);
    if (b0 == '\n' && shown) return 0;
    if (b0 < 0x20 || b0 == 0x7F) return 1;
    if (b0 == 0xC2 && b1 >= 0x80 && b1 <= 0x9F) return 2;
    if (b0 == 0xE2 && b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) return 3;
    if (b0 == 0xE2 && b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 3;
    return 0;
  };
  const unsigned char edges[] = {0x00, 0x0A, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0x81, 0x9F, 0xA0,
                                 0xA5, 0xA6, 0xA9, 0xAA, 0xAE, 0xAF, 0xC2, 0xE2, 0xFF};
  for (const unsigned char a : edges) {
    for (const unsigned char b : edges) {
      for (const unsigned char c : edges) {
        for (const std::size_t at : {0u, 13u, 14u, 15u, 16u, 17u, 30u, 31u, 35u}) {
          std::string text(36, 'x');
          text.replace(at, 3, {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
          text.resize(36);
          for (const LineFeeds feeds : {LineFeeds::count, LineFeeds::shown}) {
            TextSpan expected{text.size(), 0};
            const bool shown = feeds == LineFeeds::shown;
            for (std::size_t k = 0; k < text.size(); ++k) {
              if (const std::size_t n = control_length(text, k, shown); n != 0) {
                expected = {k, n};
                break;
              }
            }
            const TextSpan found = find_control_character(text, 0, feeds);
            if (found.at != expected.at || found.length != expected.length) {
              ADD_FAILURE() << ::testing::PrintToString(text) << " found at " << found.at
                            << ", expected at " << expected.at;
              return;
            }
          }
        }
      }
    }
  }
}

// upper_case_equals is to_upper and a comparison, whatever the bytes: each
// text against keys made from its upper case with one byte changed, cut or
// added, at lengths around the eight bytes compared at a time, with letters
// at the edges of the cases and characters whose upper case is ASCII or of
// another length.
TEST(UpperCaseEquals, IsToUpperAndCompare) {
  const std::string pieces[] = {"a", "z", "A", "Z", "@", "[", "`", "{", "0", "-", "\x7F",
                                "\xC3\xA9", "\xC3\x9F", "\xEF\xAC\x81", "\xC4\xB1", "\xFF"};
  std::vector<std::string> texts = {""};
  for (std::size_t length = 1; length <= 18; ++length) {
    for (std::size_t k = 0; k < std::size(pieces); ++k) {
      std::string text;
      for (std::size_t n = 0; n < length; ++n) text += pieces[(k + n * 7) % 10];  // ASCII
      texts.push_back(text);
      text.replace(length / 2, 1, pieces[k]);  // and one piece of any kind in it
      texts.push_back(text);
    }
  }
  for (const std::string& text : texts) {
    const std::string upper = to_upper(text);
    std::vector<std::string> keys = {upper, upper + "A", upper.substr(0, upper.size() / 2), text};
    for (std::size_t at = 0; at < upper.size(); ++at) {
      std::string changed = upper;
      changed[at] = static_cast<char>(changed[at] ^ 0x20);
      keys.push_back(changed);
    }
    for (const std::string& key : keys) {
      if (upper_case_equals(text, key) != (upper == key)) {
        ADD_FAILURE() << ::testing::PrintToString(text) << " against "
                      << ::testing::PrintToString(key);
        return;
      }
    }
  }
}

// Windows builds have no ICU, and their table knows no locales.
#ifndef _WIN32
TEST(ToUpper, IgnoresTheDefaultLocale) {
  UErrorCode status = U_ZERO_ERROR;
  const std::string previous = uloc_getDefault();
  uloc_setDefault("tr_TR", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(to_upper("i\xC3\xA9"), "I\xC3\x89");  // not the Turkish dotted capital I
  uloc_setDefault(previous.c_str(), &status);
}
#endif

TEST(Utf8, ValidityCountsAndPrefixes) {
  struct Case {
    std::string text;
    bool valid;
    std::size_t code_points;
    std::string replaced;
  };
  const Case cases[] = {
      {"", true, 0, ""},
      {"abc", true, 3, "abc"},
      {"\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80", true, 3, "\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"},
      {"\xFF", false, 1, "\xEF\xBF\xBD"},
      {"\xC0\xAF", false, 2, "\xEF\xBF\xBD\xEF\xBF\xBD"},          // overlong
      {"\xED\xA0\x80", false, 3, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false, 4,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},     // past U+10FFFF
      {"\xE2\x80", false, 1, "\xEF\xBF\xBD"},                      // cut short
      {"a\xF0\x9F\x98", false, 2, "a\xEF\xBF\xBD"},
      {"\xE2\x80x", false, 2, "\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    EXPECT_EQ(count_code_points(c.text), c.code_points) << c.text;
    EXPECT_EQ(replace_invalid_utf8(c.text), c.replaced) << c.text;
  }
  EXPECT_EQ(first_code_points("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(first_code_points("abc", 5), "abc");
  EXPECT_EQ(first_code_points("a\xE2\x80", 1), "a");
  // ASCII runs longer than a word, before and after other characters.
  const std::string ascii(19, 'a');
  EXPECT_EQ(count_code_points(ascii + "\xC3\xA9" + ascii + "\xFF"), 40u);
  EXPECT_EQ(first_code_points(ascii + "bc", 20), ascii + "b");
  EXPECT_EQ(first_code_points(ascii + "\xC3\xA9xyz", 21), ascii + "\xC3\xA9x");
  EXPECT_EQ(first_code_points(ascii, 0), "");
  EXPECT_TRUE(is_valid_utf8(std::string(1000, 'a') + "\xC3\xA9" + std::string(13, 'b')));
  EXPECT_FALSE(is_valid_utf8(std::string(1000, 'a') + "\x80" + std::string(13, 'b')));
}

// is_valid_utf8 says what decoding every character says, and the counts
// and cuts by characters take decoding's steps, for every two-byte string
// and every lead byte of the longer forms against the bytes at the edges of
// their bounds, wherever the bytes fall among ASCII ones.
TEST(Utf8, ValidIsWhatDecodingSays) {
  struct Walk {
    bool valid = true;
    std::size_t steps = 0;
    std::size_t after_first = 0;  // bytes in the first `before + 1` steps
  };
  const auto walk = [](std::string_view text, std::size_t first) {
    Walk w;
    for (std::size_t i = 0; i < text.size(); ++w.steps) {
      const utf8::Decoded d = utf8::decode(text, i);
      w.valid = w.valid && d.valid;
      i += d.length;
      if (w.steps < first) w.after_first = i;
    }
    return w;
  };
  std::vector<std::string> tails;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      tails.push_back({static_cast<char>(first), static_cast<char>(second)});
    }
  }
  const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (int lead = 0xE0; lead < 0x100; ++lead) {
    for (int second = 0x7F; second <= 0xC0; ++second) {
      for (const unsigned char third : edges) {
        tails.push_back({static_cast<char>(lead), static_cast<char>(second),
                         static_cast<char>(third)});
        for (const unsigned char fourth : edges) {
          tails.push_back({static_cast<char>(lead), static_cast<char>(second),
                           static_cast<char>(third), static_cast<char>(fourth)});
        }
      }
    }
  }
  for (const std::size_t before : {0u, 1u, 15u, 17u}) {
    for (const std::string& tail : tails) {
      for (const std::string& text : {std::string(before, 'a') + tail,
                                      std::string(before, 'a') + tail + std::string(16, 'b')}) {
        const Walk w = walk(text, before + 1);
        if (is_valid_utf8(text) != w.valid || count_code_points(text) != w.steps ||
            first_code_points(text, before + 1).size() != w.after_first) {
          ADD_FAILURE() << "disagree on " << ::testing::PrintToString(text);
          return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vendor_ledger
