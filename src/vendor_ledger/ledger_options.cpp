/*
 * Keeps the writers' three waits in variables private to this file: each getter returns the
 * current value and each setter replaces it, so a change holds for every later call in the
 * program.
 */
#include "vendor_ledger/ledger_options.hpp"

namespace vendor_ledger {
namespace {

// Defaults: five seconds for the lock, a tenth of a second for an unfinished line, a twentieth for
// late lines.
std::chrono::milliseconds lock_wait{5000};
std::chrono::milliseconds unfinished_line_wait{100};
std::chrono::milliseconds late_append_wait{50};

}  // namespace

std::chrono::milliseconds lock_patience() {
  return lock_wait;
}
std::chrono::milliseconds unfinished_line_patience() {
  return unfinished_line_wait;
}
void set_lock_patience(std::chrono::milliseconds p) {
  lock_wait = p;
}
void set_unfinished_line_patience(std::chrono::milliseconds p) {
  unfinished_line_wait = p;
}
std::chrono::milliseconds late_append_patience() {
  return late_append_wait;
}
void set_late_append_patience(std::chrono::milliseconds p) {
  late_append_wait = p;
}

}  // namespace vendor_ledger
