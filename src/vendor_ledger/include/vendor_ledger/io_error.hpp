// What a failed operation says: its kind, and a text meant to be shown whole.
#pragma once

#include <string>

namespace vendor_ledger {

enum class IoErrorKind {
  os,            // the operating system refused; text ends in " (os error N)"
  write_zero,    // a write that wrote nothing
  invalid_data,  // a record that cannot be written as a line
  not_regular,   // the ledger is not a regular file
  busy,          // another writer kept the ledger locked too long
  broken_link,   // a symbolic link that leads to no file
  read_only,     // the ledger's permissions say it is not to be written
  exists,        // a name that a file was to be given is taken
  out_of_memory, // a line too long for the memory there is
  same_file,     // a name given for another file leads to the ledger itself
  changed,       // a file changed between its reading and what was to follow
};

struct IoError {
  IoErrorKind kind;
  std::string text;

  friend bool operator==(const IoError&, const IoError&) = default;
};

}  // namespace vendor_ledger
