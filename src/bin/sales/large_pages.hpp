// Memory for the report's large buffers, in pages the system may back with
// huge ones.
//
// A report of a large ledger keeps tens of megabytes of rows until it has
// read the last line, and the first touch of every 4 KiB page costs a trip
// into the kernel: on a virtual machine that was a fifth of the report's
// time. Asked for, Linux backs a 2 MiB-aligned stretch with one huge page.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace sales {

// Asks that [data, data + bytes) be backed by huge pages where it can be; a
// hint, with no effect on other systems.
void advise_large_pages(void* data, std::size_t bytes);

// Allocates large requests 2 MiB-aligned and advised as above; small ones
// as usual.
template <typename T>
struct LargePageAllocator {
  using value_type = T;
  static constexpr std::size_t kLargePage = std::size_t{2} << 20;

  LargePageAllocator() = default;
  template <typename U>
  LargePageAllocator(const LargePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargePage) return std::allocator<T>().allocate(n);
    void* data = ::operator new (bytes, std::align_val_t{kLargePage});
    advise_large_pages(data, bytes);
    return static_cast<T*>(data);
  }
  void deallocate(T* data, std::size_t n) {
    if (n * sizeof(T) < kLargePage) return std::allocator<T>().deallocate(data, n);
    ::operator delete (data, std::align_val_t{kLargePage});
  }
  template <typename U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
};

using LargePageString = std::basic_string<char, std::char_traits<char>, LargePageAllocator<char>>;
template <typename T>
using LargePageVector = std::vector<T, LargePageAllocator<T>>;

}  // namespace sales
