/*
 * Holds two process-wide wait lengths, 100 ms and 50 ms at first, each read and replaced through
 * its own getter and setter.
 */
#include "vendor_ledger/store/rewrite_waits.hpp"

namespace vendor_ledger {
namespace {

std::chrono::milliseconds unfinished_line_wait{100};
std::chrono::milliseconds late_append_wait{50};

}  // namespace

std::chrono::milliseconds unfinished_line_patience() {
  return unfinished_line_wait;
}
// The new value replaces the old one for every later read in this process.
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
