// Component memory: size classes of 16 bytes up to 512, carved from 64 KiB blocks, so
// components made one after another sit next to each other whatever else is allocated
// between them. The frame's hook walks read them in that order. Freed memory is kept
// for the next component of its size; the blocks live as long as the process.

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/scene.h"

namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kLargest = 512;
constexpr std::size_t kClasses = kLargest / kGranule;
constexpr std::size_t kBlockBytes = 64 * 1024;

struct FreeNode {
  FreeNode* next;
};

struct Pools {
  FreeNode* free[kClasses] = {};
  char* cursor[kClasses] = {};
  char* end[kClasses] = {};
  std::vector<std::unique_ptr<char[]>> blocks;
};

Pools& ThePools() {
  static Pools pools;
  return pools;
}

std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

// Under AddressSanitizer every component gets its own allocation, so a use after
// destruction is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

}  // namespace

void* Component::operator new(std::size_t size) {
  if (!kPooled || size == 0 || size > kLargest) return ::operator new(size);
  Pools& p = ThePools();
  const std::size_t c = ClassOf(size);
  if (FreeNode* n = p.free[c]) {
    p.free[c] = n->next;
    return n;
  }
  const std::size_t bytes = (c + 1) * kGranule;
  if (p.cursor[c] == nullptr || p.cursor[c] + bytes > p.end[c]) {
    // new char[] is aligned for any fundamental type; the granule keeps it so.
    p.blocks.emplace_back(new char[kBlockBytes]);
    p.cursor[c] = p.blocks.back().get();
    p.end[c] = p.cursor[c] + kBlockBytes;
  }
  void* out = p.cursor[c];
  p.cursor[c] += bytes;
  return out;
}

void Component::operator delete(void* ptr, std::size_t size) noexcept {
  if (!ptr) return;
  if (!kPooled || size == 0 || size > kLargest) {
    ::operator delete(ptr, size);
    return;
  }
  Pools& p = ThePools();
  const std::size_t c = ClassOf(size);
  auto* n = static_cast<FreeNode*>(ptr);
  n->next = p.free[c];
  p.free[c] = n;
}

// Over-aligned components are rare; they take the ordinary aligned path.
void* Component::operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }

void Component::operator delete(void* ptr, std::size_t size, std::align_val_t align) noexcept {
  ::operator delete(ptr, size, align);
}
