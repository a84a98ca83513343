#include "large_pages.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sales {

void advise_large_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__)
  // Only a hint: where huge pages are off or used up, 4 KiB ones serve.
  ::madvise(data, bytes, MADV_HUGEPAGE);
#endif
}

}  // namespace sales
