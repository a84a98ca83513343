// The Unicode answers that text.cpp needs, from a table generated from ICU,
// for builds without ICU (Windows). They equal ICU's answers for every
// character; unicode_table_test checks that on Linux.
#pragma once

#include <string>

namespace vendor_ledger::unicode_table {

bool is_white_space(char32_t c);

// Appends the UTF-8 of the full upper case of `c` (root locale: no language
// rules, and no character whose upper case depends on its neighbours).
void append_upper(std::string& out, char32_t c);

}  // namespace vendor_ledger::unicode_table
