#include "vendor_ledger/platform.hpp"
#include "vendor_ledger/vendor_ledger.hpp"

namespace vendor_ledger {

std::expected<void, IoError> write_file(const std::string& path, std::string_view bytes) {
  auto file = platform::create_no_follow(path.c_str());
  if (!file) return std::unexpected(std::move(file.error()));
  auto written = file->write_all(bytes);
  // Some file systems only report a write that did not land when the file
  // is closed; the first failure is the one worth telling.
  auto closed = file->close();
  if (!written) return written;
  return closed;
}

}  // namespace vendor_ledger
