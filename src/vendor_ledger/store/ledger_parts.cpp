#include "vendor_ledger/store/ledger_parts.hpp"
#include "vendor_ledger/store/ledger_read.hpp"

#include <thread>

namespace vendor_ledger {

namespace {

// Below this a thread costs more than it saves.
std::uint64_t smallest_part = std::uint64_t{4} << 20;

}  // namespace

void set_smallest_reading_part(std::uint64_t bytes) {
  smallest_part = std::max<std::uint64_t>(bytes, 1);
}

std::expected<std::vector<FileRange>, IoError> split_at_lines(platform::File& file,
                                                              std::size_t parts) {
  const auto size = file.size();
  if (!size) return std::unexpected(size.error());
  std::vector<FileRange> ranges;
  std::uint64_t begin = 0;
  std::string window(std::size_t{1} << 16, '\0');
  for (std::size_t k = 1; k < parts && *size - begin >= 2 * smallest_part; ++k) {
    std::uint64_t cut = std::max(*size / parts * k, begin + smallest_part);
    // The part ends after the first line feed from there on.
    for (;;) {
      const auto got = file.read_at(cut, window.data(), window.size());
      if (!got) return std::unexpected(got.error());
      if (*got == 0) {
        cut = UINT64_MAX;  // no line feed is left to cut at
        break;
      }
      const void* found = std::memchr(window.data(), '\n', *got);
      if (found != nullptr) {
        cut += static_cast<std::uint64_t>(static_cast<const char*>(found) - window.data()) + 1;
        break;
      }
      cut += *got;
    }
    if (cut >= *size) break;
    ranges.push_back({begin, cut});
    begin = cut;
  }
  // The last part runs to wherever the file ends, as a single reader would.
  ranges.push_back({begin, UINT64_MAX});
  return ranges;
}

std::size_t reading_threads(std::size_t wanted) {
  if (wanted != 0) return wanted;
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

}  // namespace vendor_ledger
