// Stored texts on their way to the seller's terminal. A hand-edited ledger
// may hold an escape sequence that clears the screen, or a carriage return
// that writes over a row to show a false amount, or a right-to-left override
// that shows the rest of a row reversed: each control character as the
// library's text layer has them (U+0000 to U+001F, U+007F to U+009F, U+202A
// to U+202E, U+2066 to U+2069) is shown as U+FFFD, which takes one column,
// as the character it stands for was counted.
#pragma once

#include <string>
#include <string_view>

namespace sales {

// `text` itself when it holds no control character (as almost every text
// does, at the cost of one look at each byte), else the shown text, kept in
// `storage`.
std::string_view terminal_text(std::string_view text, std::string& storage);

// The same for whole lines of output: line feeds stay, and a carriage
// return just before one (a CSV export's line end); every other control
// character is replaced. Everything the programs write passes through this
// on its way out, so that no message (an operating system's error text, a
// path read through a link) can drive the terminal either.
std::string_view terminal_lines(std::string_view text, std::string& storage);

// Whether `text` is printable ASCII (U+0020 to U+007E), as most stored
// texts are: then it shows as it stands, one column a byte.
bool is_printable_ascii(std::string_view text);

inline std::string terminal_text(std::string_view text) {
  std::string storage;
  return std::string(terminal_text(text, storage));
}

// A name from outside the ledger (a file's name, a word typed), which need
// not be UTF-8: each invalid sequence shown as U+FFFD, then as
// terminal_text. Stored texts are UTF-8 already, and pass without the look.
std::string terminal_name(std::string_view name);

}  // namespace sales
