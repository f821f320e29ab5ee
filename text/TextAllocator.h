// Where the blocks of DynString come from. Every block is requested here, so
// tests can make allocation fail and watch what the string does then.
#pragma once

#include <cstddef>

namespace text {

// The largest block a text may have: 65534 characters and the ending zero.
constexpr std::size_t kMaxTextBlock = 65535;

// A block of exactly `bytes` bytes, or nullptr when there is no memory (or
// the request is above kMaxTextBlock or 0).
char* AllocateTextBlock(std::size_t bytes);
void ReleaseTextBlock(char* block);

// The allocator hook: returns a block of `bytes` bytes or nullptr. The block
// is released with std::free, so a hook that does not fail uses std::malloc.
using TextAllocateFunction = char* (*)(std::size_t bytes);
// Installs a hook (nullptr: the ordinary allocator); returns the previous one.
TextAllocateFunction SetTextAllocator(TextAllocateFunction allocate);

// For tests: while one of these lives, the first `successes` requests still
// get memory and every request after them fails. Restores the previous
// allocator when it goes.
class ScopedTextAllocationFailure {
 public:
  explicit ScopedTextAllocationFailure(unsigned successes = 0);
  ~ScopedTextAllocationFailure();
  ScopedTextAllocationFailure(const ScopedTextAllocationFailure&) = delete;
  ScopedTextAllocationFailure& operator=(const ScopedTextAllocationFailure&) = delete;
  // How many requests failed so far.
  unsigned Failures() const;

 private:
  TextAllocateFunction previous_;
};

}  // namespace text
