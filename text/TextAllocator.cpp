/*
 * Serves text blocks through one replaceable function pointer, and holds the failing allocator
 * that a scope object swaps in and out. The hook and both counters are globals, so constructing a
 * scope object restarts the counts for the whole process.
 */
#include "text/TextAllocator.h"

#include <cstdlib>

namespace text {
namespace {

char* OrdinaryAllocate(std::size_t bytes) { return static_cast<char*>(std::malloc(bytes)); }

TextAllocateFunction gAllocate = OrdinaryAllocate;

// State of the failing allocator of ScopedTextAllocationFailure.
unsigned gSuccessesLeft = 0;
unsigned gFailures = 0;

char* FailingAllocate(std::size_t bytes) {
  if (gSuccessesLeft > 0) {
    --gSuccessesLeft;
    return OrdinaryAllocate(bytes);
  }
  ++gFailures;
  return nullptr;
}

}  // namespace

char* AllocateTextBlock(std::size_t bytes) {
  // Sizes refused here do not reach the hook, so they neither use up one of gSuccessesLeft nor
  // count in gFailures.
  if (bytes == 0 || bytes > kMaxTextBlock) return nullptr;
  return gAllocate(bytes);
}

void ReleaseTextBlock(char* block) { std::free(block); }

TextAllocateFunction SetTextAllocator(TextAllocateFunction allocate) {
  TextAllocateFunction previous = gAllocate;
  gAllocate = allocate ? allocate : OrdinaryAllocate;
  return previous;
}

ScopedTextAllocationFailure::ScopedTextAllocationFailure(unsigned successes) {
  gSuccessesLeft = successes;
  gFailures = 0;
  previous_ = SetTextAllocator(FailingAllocate);
}

ScopedTextAllocationFailure::~ScopedTextAllocationFailure() { SetTextAllocator(previous_); }

unsigned ScopedTextAllocationFailure::Failures() const { return gFailures; }

}  // namespace text
