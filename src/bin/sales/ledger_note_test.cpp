#include "ledger_note.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace sales {
namespace {

using vendor_ledger::IoError;
using vendor_ledger::IoErrorKind;
using vendor_ledger::LedgerCheck;
using vendor_ledger::UnreadLine;

LedgerCheck unread(std::uint64_t count, std::uint64_t listed) {
  LedgerCheck check;
  check.listed_at_most = 100;
  check.unread_count = count;
  // Line numbers are three times the reason's index, so a note that mixed up the number and the
  // reason would not match.
  for (std::uint64_t i = 1; i <= listed; ++i) check.unread.push_back({3 * i, "reason " + std::to_string(i)});
  return check;
}

std::string listed_lines(std::uint64_t count) {
  std::string text;
  for (std::uint64_t i = 1; i <= count; ++i) {
    text += "  line " + std::to_string(3 * i) + ": reason " + std::to_string(i) + "\n";
  }
  return text;
}

TEST(LedgerNote, SaysWhatWasNotCounted) {
  LedgerCheck not_utf8;
  // The expected note gives no count, which shows the not-UTF-8 line is reported in place of the
  // 40 unread lines.
  not_utf8.not_utf8_line = 12;
  not_utf8.unread_count = 40;
  LedgerCheck unreadable;
  unreadable.unreadable = IoError{IoErrorKind::os, "Permission denied (os error 13)"};
  LedgerCheck link;
  // For this error text, the expected note shows U+FFFD in place of some bytes while the printable
  // ones are kept.
  link.unreadable = IoError{IoErrorKind::broken_link, "a link to \x1b[2J\xC2\x9B, nowhere"};
  LedgerCheck control;
  control.unread_count = 1;
  // The reason quotes text with such bytes, so it passes through shown_reason and then
  // terminal_text; the expected line shows each of them as U+FFFD.
  control.unread = {{7, "invalid type: string \"\x7F\xC2\x85\r\", expected i64"}};

  // unread(3, 0) claims three lines but records none, so the note lists no line and says "and 3
  // more". A million claimed with ten recorded lists ten and counts the remaining 999990.
  const std::pair<LedgerCheck, std::string> cases[] = {
      {LedgerCheck{}, ""},
      {unread(1, 1),
       "1 line of keys-issued.jsonl could not be read and is not counted:\n" + listed_lines(1)},
      {unread(2, 2),
       "2 lines of keys-issued.jsonl could not be read and are not counted:\n" + listed_lines(2)},
      {unread(10, 10),
       "10 lines of keys-issued.jsonl could not be read and are not counted:\n" + listed_lines(10)},
      // At most ten are listed, however many the check holds.
      {unread(11, 11), "11 lines of keys-issued.jsonl could not be read and are not counted:\n" +
                           listed_lines(10) + "  and 1 more\n"},
      {unread(1'000'000, 10), "1000000 lines of keys-issued.jsonl could not be read and are not "
                              "counted:\n" +
                                  listed_lines(10) + "  and 999990 more\n"},
      {unread(3, 0), "3 lines of keys-issued.jsonl could not be read and are not counted:\n"
                     "  and 3 more\n"},
      {control, "1 line of keys-issued.jsonl could not be read and is not counted:\n"
                "  line 7: invalid type: string \"\uFFFD\uFFFD\uFFFD\", expected i64\n"},
      {not_utf8, "keys-issued.jsonl is not UTF-8 text (line 12 is the first that is not), so "
                 "none of it is shown.\n"},
      {unreadable, "Could not read keys-issued.jsonl: Permission denied (os error 13)\n"},
      {link, "Could not read keys-issued.jsonl: a link to \uFFFD[2J\uFFFD, nowhere\n"},
  };
  for (const auto& [check, note] : cases) EXPECT_EQ(unread_note(check), note);
}

// A reason quotes the bad value: only its first 40 characters are shown,
// and the note is UTF-8 whatever the cut or the reader's last byte.
TEST(LedgerNote, QuotedTextIsCutAndTheNoteIsUtf8) {
  // A ten-million-byte quoted value must come out as 40 characters and an ellipsis.
  const std::string ten_mb(10'000'000, 'x');
  const std::string forty(40, 'x');
  // Exactly 40 characters are not cut: a cut point is only set when a 41st character starts. An
  // escaped quote counts as one character, the 40th here, so the cut falls before "abc". Each
  // two-byte é counts once, so the second é is the 41st and is dropped whole.
  const std::pair<std::string, std::string> cases[] = {
      {"invalid type: string \"" + ten_mb + "\", expected i64",
       "invalid type: string \"" + forty + "\u2026\", expected i64"},
      {"invalid type: string \"" + forty + "\", expected i64",
       "invalid type: string \"" + forty + "\", expected i64"},
      // Escapes count as what they stand for; a character is never split.
      {"string \"" + std::string(39, 'x') + "\\\"abc\"", "string \"" + std::string(39, 'x') + "\\\"\u2026\""},
      {"string \"" + std::string(39, 'x') + "\u00e9\u00e9\"", "string \"" + std::string(39, 'x') + "\u00e9\u2026\""},
      // The reader's last byte, half of a character.
      {"syntax error; last read: '\xC3'", "syntax error; last read: '\uFFFD'"},
      {"no quotes at all", "no quotes at all"},
  };
  for (const auto& [reason, shown] : cases) {
    LedgerCheck check;
    check.unread_count = 1;
    check.unread.push_back({1, reason});
    EXPECT_EQ(unread_note(check),
              "1 line of keys-issued.jsonl could not be read and is not counted:\n  line 1: " +
                  shown + "\n");
  }
}

// The hint gives only a count, whatever lines are recorded: unread(2, 1) records one line and
// still says 2.
TEST(LedgerNote, HintCountsTheLinesNotRead) {
  LedgerCheck unreadable;
  unreadable.unreadable = IoError{IoErrorKind::os, "Permission denied (os error 13)"};
  const std::pair<LedgerCheck, std::string> cases[] = {
      {LedgerCheck{}, ""},
      {unreadable, "Could not read keys-issued.jsonl: Permission denied (os error 13)\n"},
      {unread(1, 0), "(1 line of keys-issued.jsonl could not be read: run `sales` to see which.)\n"},
      {unread(2, 1), "(2 lines of keys-issued.jsonl could not be read: run `sales` to see which.)\n"},
      {unread(123456, 10),
       "(123456 lines of keys-issued.jsonl could not be read: run `sales` to see which.)\n"},
  };
  for (const auto& [check, hint] : cases) EXPECT_EQ(unread_hint(check), hint);
}

TEST(LedgerNote, ACopyWithAnythingNewIsNamed) {
  using vendor_ledger::CopyNews;
  using vendor_ledger::CopySale;
  CopyNews nothing;
  // Only the counts of new sales and payments reach copy_note, so a copy holding just other stamps
  // and unread lines gets no sentence.
  nothing.other_stamps.push_back(CopySale{});  // the ledger's stamp stands
  nothing.unread.push_back({2, "not a record"});
  CopyNews sales;
  // Three default sales: only the count matters to the sentence.
  sales.sales.resize(3);
  CopyNews payments;
  payments.payments.resize(1);
  const std::string tail = " payments that keys-issued.jsonl does not. Run `sales-books merge` to "
                           "take them in.\n";
  // A path with a folder is shown whole, and a byte in a name that a terminal must not receive is
  // replaced by the replacement character.
  const std::tuple<std::string, CopyNews, std::string> cases[] = {
      {"keys-issued-LAPTOP.jsonl", CopyNews{}, ""},
      {"keys-issued-LAPTOP.jsonl", nothing, ""},
      {"keys-issued-LAPTOP.jsonl", sales,
       "keys-issued-LAPTOP.jsonl looks like a copy your sync service made: it holds 3 sales and 0" +
           tail},
      {"/synced/keys-issued (Desk's conflicted copy 2026-12-13).jsonl", payments,
       "/synced/keys-issued (Desk's conflicted copy 2026-12-13).jsonl looks like a copy your sync "
       "service made: it holds 0 sales and 1" + tail},
      {"keys-issued (\x1b[2J conflicted copy).jsonl", sales,
       "keys-issued (\xEF\xBF\xBD[2J conflicted copy).jsonl looks like a copy your sync service "
       "made: it holds 3 sales and 0" + tail},
  };
  for (const auto& [file, news, note] : cases) EXPECT_EQ(copy_note(file, news), note);
}

}  // namespace
}  // namespace sales
