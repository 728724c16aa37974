// The routine scheduler: coroutine frames owned by records, one record per started
// routine, resumed from two waiting lists (the frame's routine phase and the end of the
// frame). A nested `co_await Other()` chains frames inside one record; the innermost
// one is resumed and hands control back to its parent when it ends.

#include <cassert>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine/runtime/runtime.h"
#include "platform/log.h"

using routine_detail::WaitKind;
using runtime_detail::R;

// ---------------------------------------------------------------------------
// The awaitables

void Routine::promise_type::unhandled_exception() noexcept {
  std::string what = "an unknown exception";
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  Log::Error("RUNTIME: a routine threw " + what + "; routines must not throw");
  std::abort();
}

std::suspend_always Routine::promise_type::await_transform(Seconds s) {
  const auto& r = R();
  wait.kind = WaitKind::Seconds;
  wait.until = r.time + static_cast<double>(s.value);
  wait.afterFrame = r.frame;
  return {};
}

std::suspend_always Routine::promise_type::await_transform(NextFrame) {
  wait.kind = WaitKind::NextFrame;
  wait.afterFrame = R().frame;
  return {};
}

std::suspend_always Routine::promise_type::await_transform(EndOfFrame) {
  const auto& r = R();
  wait.kind = WaitKind::EndOfFrame;
  // Here `afterFrame` is the frame whose end resumes it: this one, unless its end is
  // already being run.
  wait.afterFrame = r.inEndOfFrame ? r.frame + 1 : r.frame;
  return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitUntil w) {
  wait.kind = WaitKind::Until;
  wait.condition = std::move(w.condition);
  wait.afterFrame = R().frame;
  return {};
}

std::suspend_always Routine::promise_type::await_transform(Routine&& child) {
  Handle c = child.Release();
  wait.kind = WaitKind::Child;
  wait.child = c;
  if (c) c.promise().parent = Handle::from_promise(*this);
  return {};
}

namespace runtime_detail {

namespace {

constexpr uint32_t IndexOf(uint64_t id) { return static_cast<uint32_t>(id & 0xffffffffu) - 1; }

// Innermost first, so no frame outlives the ones it points into.
void DestroyChain(Routine::Handle leaf) {
  while (leaf) {
    Routine::Handle parent = leaf.promise().parent;
    leaf.destroy();
    leaf = parent;
  }
}

}  // namespace

RoutineRecord* Runtime::FindRoutine(uint64_t id) {
  if (id == 0) return nullptr;
  const uint32_t index = IndexOf(id);
  if (index >= routines.size() || routines[index].id != id) return nullptr;
  return &routines[index];
}

uint64_t Runtime::StartRoutine(Component& owner, Routine::Handle root) {
  const GameObject& go = owner.gameObject();
  if ((Access::state(owner) & kDestroying) || !go.activeInHierarchy()) {
    Log::Warning("RUNTIME: a routine on \"" + go.name() +
                 "\" was not started: the object is inactive or being destroyed");
    root.destroy();
    return 0;
  }
  uint32_t index;
  if (freeRoutine) {
    index = freeRoutine - 1;
    freeRoutine = routines[index].nextFree;
  } else {
    index = static_cast<uint32_t>(routines.size());
    routines.emplace_back();
  }
  if (++routineGeneration == 0) ++routineGeneration;
  RoutineRecord& rec = routines[index];
  rec = RoutineRecord{};
  rec.id = (static_cast<uint64_t>(routineGeneration) << 32) | (index + 1);
  rec.leaf = root;
  rec.owner = &owner;
  uint32_t& head = Access::routineHead(owner);
  rec.nextOfOwner = head;
  if (head) routines[head - 1].prevOfOwner = index + 1;
  head = index + 1;
  const uint64_t id = rec.id;
  StepRoutine(index);
  return id;
}

void Runtime::UnlinkRoutine(uint32_t index) {
  RoutineRecord& rec = routines[index];
  if (!rec.owner) return;
  if (rec.prevOfOwner) {
    routines[rec.prevOfOwner - 1].nextOfOwner = rec.nextOfOwner;
  } else {
    Access::routineHead(*rec.owner) = rec.nextOfOwner;
  }
  if (rec.nextOfOwner) routines[rec.nextOfOwner - 1].prevOfOwner = rec.prevOfOwner;
  rec.prevOfOwner = rec.nextOfOwner = 0;
  rec.owner = nullptr;
}

void Runtime::FreeRoutine(uint32_t index) {
  RoutineRecord& rec = routines[index];
  DestroyChain(rec.leaf);
  rec.leaf = {};
  rec.id = 0;
  rec.stopped = false;
  rec.nextFree = freeRoutine;
  freeRoutine = index + 1;
}

void Runtime::StopRoutine(uint32_t index) {
  RoutineRecord& rec = routines[index];
  if (rec.id == 0 || rec.stopped) return;
  rec.stopped = true;
  // Off the owner's list at once, so StopRoutinesOf can walk it while stopping.
  UnlinkRoutine(index);
  // A running routine goes when it next suspends: its frame is in use.
  if (!rec.running) FreeRoutine(index);
}

void Runtime::StopRoutinesOf(Component& owner) {
  while (uint32_t head = Access::routineHead(owner)) StopRoutine(head - 1);
}

void Runtime::StepRoutine(uint32_t index) {
  routines[index].running = true;
  Routine::Handle h = routines[index].leaf;
  bool finished = false;
  for (;;) {
    h.resume();
    // The routine may have started others: the record list may have moved.
    RoutineRecord& rec = routines[index];
    if (h.done()) {
      Routine::Handle parent = h.promise().parent;
      h.destroy();
      rec.leaf = parent;
      if (!parent) {
        finished = true;
        break;
      }
      parent.promise().wait.kind = WaitKind::None;
      h = parent;
      if (rec.stopped) break;
      continue;
    }
    routine_detail::WaitState& w = h.promise().wait;
    if (w.kind == WaitKind::Child) {
      auto child = Routine::Handle::from_address(w.child.address());
      w.child = {};
      if (!child) {
        // Awaiting an empty routine is awaiting nothing.
        w.kind = WaitKind::None;
        continue;
      }
      rec.leaf = child;
      h = child;
      if (rec.stopped) break;
      continue;
    }
    rec.leaf = h;
    break;
  }
  RoutineRecord& rec = routines[index];
  rec.running = false;
  if (finished || rec.stopped) {
    UnlinkRoutine(index);
    FreeRoutine(index);
    return;
  }
  const WaitingRoutine entry{index, rec.id};
  if (rec.leaf.promise().wait.kind == WaitKind::EndOfFrame) {
    endWaiting.push_back(entry);
  } else {
    frameWaiting.push_back(entry);
  }
}

void Runtime::RunRoutines() {
  if (timeScale <= 0) return;
  frameScratch.clear();
  std::swap(frameScratch, frameWaiting);
  for (size_t i = 0; i < frameScratch.size(); ++i) {
    const WaitingRoutine entry = frameScratch[i];
    if (routines[entry.index].id != entry.id || routines[entry.index].stopped) continue;
    routine_detail::WaitState& w = routines[entry.index].leaf.promise().wait;
    bool ready = frame > w.afterFrame;
    if (ready && w.kind == WaitKind::Seconds) ready = time + 1e-6 >= w.until;
    if (ready && w.kind == WaitKind::Until && w.condition) {
      ready = w.condition();
      // The condition may have stopped the routine (or started others).
      if (routines[entry.index].id != entry.id || routines[entry.index].stopped) continue;
    }
    if (ready) {
      StepRoutine(entry.index);
    } else {
      frameWaiting.push_back(entry);
    }
  }
  frameScratch.clear();
}

void Runtime::RunEndOfFrameRoutines() {
  if (timeScale <= 0) return;
  inEndOfFrame = true;
  endScratch.clear();
  std::swap(endScratch, endWaiting);
  for (size_t i = 0; i < endScratch.size(); ++i) {
    const WaitingRoutine entry = endScratch[i];
    if (routines[entry.index].id != entry.id || routines[entry.index].stopped) continue;
    if (frame >= routines[entry.index].leaf.promise().wait.afterFrame) {
      StepRoutine(entry.index);
    } else {
      endWaiting.push_back(entry);
    }
  }
  endScratch.clear();
  inEndOfFrame = false;
}

}  // namespace runtime_detail
