// How long the ledger's writers wait, in one place: for one another's lock,
// for an unfinished last line, and for late lines in a file a rewrite
// replaced. Tests and fuzzing shorten the waits.
#pragma once

#include <chrono>

namespace vendor_ledger {

// How long a writer waits for another to let go of the ledger, and, on
// Windows, for another program to let go of a file a rename replaces.
std::chrono::milliseconds lock_patience();
// How long a rewrite waits for an unfinished last line to be finished.
std::chrono::milliseconds unfinished_line_patience();
// How long the ledger a rewrite replaced must stay quiet before lines that
// still arrive in it are taken to be all.
std::chrono::milliseconds late_append_patience();

void set_lock_patience(std::chrono::milliseconds patience);
void set_unfinished_line_patience(std::chrono::milliseconds patience);
void set_late_append_patience(std::chrono::milliseconds patience);

}  // namespace vendor_ledger
