// The windowed game's exit: the renderer (which owns the presentation state) goes before
// the window (whose GL context it needs until then), and the window must not touch that
// state afterwards. Under AddressSanitizer a late read is a heap-use-after-free; without
// it, the renderer object is allocated on pages of its own that are made inaccessible
// when it is freed, so the same read is a crash here too.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/render/gl_backend.h"
#include "engine/render/render_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "engine/window/window_system.h"
#include "platform/render.h"
#include "xvfb_server.h"

#if defined(__SANITIZE_ADDRESS__)
#define SPOOKER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPOOKER_ASAN 1
#endif
#endif

namespace {

#ifndef SPOOKER_ASAN
// The next block of this size that this thread allocates goes on pages of its own;
// deleting such a block makes its pages inaccessible instead of freeing them.
thread_local size_t tGuardNextOfSize = 0;
constexpr size_t kMaxGuarded = 16;
std::atomic<size_t> gGuardedCount{0};
void* gGuarded[kMaxGuarded];
constexpr size_t kHeader = 64;  // keeps the block's alignment and holds its length

size_t PageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

void* GuardedNew(size_t n) {
  const size_t length = (kHeader + n + PageSize() - 1) / PageSize() * PageSize();
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  std::memcpy(base, &length, sizeof(length));
  void* block = static_cast<char*>(base) + kHeader;
  const size_t slot = gGuardedCount.fetch_add(1);
  if (slot >= kMaxGuarded) std::abort();
  gGuarded[slot] = block;
  return block;
}

bool GuardedDelete(void* p) {
  const size_t count = std::min(gGuardedCount.load(), kMaxGuarded);
  for (size_t i = 0; i < count; ++i) {
    if (gGuarded[i] != p) continue;
    void* base = static_cast<char*>(p) - kHeader;
    size_t length = 0;
    std::memcpy(&length, base, sizeof(length));
    ::mprotect(base, length, PROT_NONE);
    return true;
  }
  return false;
}
#endif

}  // namespace

#ifndef SPOOKER_ASAN
void* operator new(size_t n) {
  if (tGuardNextOfSize != 0 && n == tGuardNextOfSize) {
    tGuardNextOfSize = 0;
    return GuardedNew(n);
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (!p || GuardedDelete(p)) return;
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
#endif

namespace {

// The next object of type T made on this thread is freed onto inaccessible pages.
template <class T>
void GuardNext() {
#ifndef SPOOKER_ASAN
  tGuardNextOfSize = sizeof(T);
#endif
}

TEST(WindowTeardown, TheWindowLetsGoOfTheRenderersStateBeforeItIsFreed) {
  LogCapture log;
  XvfbServer xvfb;
  std::string error;
  ASSERT_TRUE(xvfb.Start("1280x720x24", error)) << error;
  auto engine = std::make_unique<Engine>();
  // The order boot uses: the window, then the renderer that draws into it.
  auto w = WindowSystem::Open({}, error);
  ASSERT_TRUE(w) << error;
  auto backend = render::MakeGlBackend(error);
  ASSERT_TRUE(backend) << error;
  auto& window = static_cast<WindowSystem&>(engine->AddSystem(std::move(w)));
  std::unique_ptr<render::RenderSystem> renderer;
  GuardNext<render::RenderSystem>();
  renderer = std::make_unique<render::RenderSystem>(std::move(backend));
  window.Attach(renderer->state());
  ASSERT_EQ(renderer->state().display.driver, &window);
  renderer->SetPresent([&window] { window.Present(); });
  engine->AddSystem(std::move(renderer));
  for (int i = 0; i < 3; ++i) engine->Tick(0.02);
  Screen::SetResolution(800, 600, false);  // the state drives the window while both live
  engine->Tick(0.02);

  engine.reset();  // crashes here when the window reads the freed state
  SUCCEED();
}

}  // namespace
