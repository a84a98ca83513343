// The parts of File that need nothing of the system beyond size() and
// read_at(), written once for every platform.
#include <algorithm>

#include "vendor_ledger/platform/platform.hpp"

namespace vendor_ledger::platform {

IoError source_ended() {
  return IoError{IoErrorKind::invalid_data, "the file to copy from ended early"};
}

// Reads until read_at returns 0, so bytes the file gained after size() are kept: size 10 and
// offset 4 start a 7-byte buffer, which doubles to 14 if it fills.
std::expected<std::string, IoError> File::read_from(std::uint64_t offset) {
  const auto size_now = size();
  if (!size_now) return std::unexpected(size_now.error());
  // One byte more than the file holds, so that growth meanwhile is noticed.
  std::string content(*size_now > offset ? *size_now - offset + 1 : 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) content.resize(content.size() * 2);
    const auto got = read_at(offset + used, content.data() + used, content.size() - used);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    used += *got;
  }
  // Drops the unused tail, the spare byte included when the file did not grow.
  content.resize(used);
  return content;
}

// Asks size() first, then reads the byte just before that size, so an empty file never reaches
// read_at.
std::expected<std::optional<char>, IoError> File::last_byte() {
  const auto size_now = size();
  if (!size_now) return std::unexpected(size_now.error());
  if (*size_now == 0) return std::optional<char>{};
  char byte = 0;
  const auto got = read_at(*size_now - 1, &byte, 1);
  if (!got) return std::unexpected(got.error());
  if (*got == 0) return std::optional<char>{};  // shrank meanwhile
  return std::optional<char>{byte};
}

std::expected<void, IoError> File::write_copy_by_reading(File& source, std::uint64_t offset,
                                                         std::uint64_t length) {
  // At most 1 MiB and never more than the copy: a 100-byte copy uses a 100-byte buffer.
  std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 20)), '\0');
  while (length > 0) {
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
    const auto got = source.read_at(offset, buffer.data(), room);
    if (!got) return std::unexpected(got.error());
    // A source that returns 0 before `length` bytes is an error, and bytes already written stay in
    // this file.
    if (*got == 0) return std::unexpected(source_ended());
    if (auto written = write_all(std::string_view(buffer.data(), *got)); !written) return written;
    offset += *got;
    length -= *got;
  }
  return {};
}

}  // namespace vendor_ledger::platform
