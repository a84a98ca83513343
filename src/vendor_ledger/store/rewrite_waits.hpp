// How long a rewrite waits for lines still arriving: an unfinished last
// line, and late lines in a file it replaced. Tests and fuzzing shorten the
// waits. (How long writers wait for one another is a LedgerOption.)
#pragma once

#include <chrono>

namespace vendor_ledger {

// How long a rewrite waits for an unfinished last line to be finished.
std::chrono::milliseconds unfinished_line_patience();
// How long the ledger a rewrite replaced must stay quiet before lines that
// still arrive in it are taken to be all.
std::chrono::milliseconds late_append_patience();

void set_unfinished_line_patience(std::chrono::milliseconds patience);
void set_late_append_patience(std::chrono::milliseconds patience);

}  // namespace vendor_ledger
