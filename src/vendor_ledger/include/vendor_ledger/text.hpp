// Unicode text as the ledger's readers and the programs need it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vendor_ledger {

// Invalid UTF-8 never crashes these: bad bytes are kept as they are and
// count as one character each, never as white space or as a letter.

// Removes Unicode White_Space characters from both ends.
std::string trim_white_space(std::string_view text);
// Full Unicode upper-case mapping, no language rules ("ß" becomes "SS").
std::string to_upper(std::string_view text);
// Whether to_upper(text) is `upper`; ASCII text is compared in place, with
// no upper-case copy made.
bool upper_case_equals(std::string_view text, std::string_view upper);
// A control character is U+0000 to U+001F or U+007F to U+009F, what a
// terminal may take as a command (escape, carriage return, CSI) rather than
// show, or a bidirectional override or isolate (U+202A to U+202E, U+2066 to
// U+2069), which may show the rest of a row reversed. A new sale's texts
// refuse them (check_new_sale); programs that show stored text replace them.
struct TextSpan {
  std::size_t at;
  std::size_t length;  // in bytes; 0 when there is none, and `at` is the text's size
};
// The first control character at or after byte `from`.
// Whether a line feed counts as one: in a text of many lines shown as
// lines, it does not.
enum class LineFeeds { count, shown };
TextSpan find_control_character(std::string_view text, std::size_t from = 0,
                                LineFeeds line_feeds = LineFeeds::count);
bool has_control_character(std::string_view text);

bool is_valid_utf8(std::string_view text);
// The text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);
// Characters (code points) in the text; a bad byte counts as one.
std::size_t count_code_points(std::string_view text);
// The longest prefix holding at most `count` characters.
std::string_view first_code_points(std::string_view text, std::size_t count);

}  // namespace vendor_ledger
