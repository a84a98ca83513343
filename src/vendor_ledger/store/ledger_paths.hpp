// Where the ledger's writers read and write.
#pragma once

#include <expected>
#include <string>

#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

// A seller may keep the ledger elsewhere (a synced folder, say) and leave a
// symbolic link to it in the working folder. Writers then change the file
// the link leads to: the new ledger is made beside that file and renamed
// over it, and that file's folder is forced to disk, so the link stays a
// link and the synced copy gets every change.
struct LedgerPaths {
  std::string file = kLedgerFile;
  std::string temp = kLedgerTempFile;
  std::string folder = ".";
};

// The name a new file is made under beside `path` before it is renamed
// over it: the one place that spells it.
std::string temporary_path(std::string_view path);

// keys-issued.jsonl in the folder the options name, as readers open it.
std::string ledger_file(const LedgerOptions& options);

// The paths of the ledger as it stands now. A link that leads nowhere is an
// error: a writer must not make a second ledger that no reader sees.
std::expected<LedgerPaths, IoError> ledger_paths(const LedgerOptions& options);

}  // namespace vendor_ledger
