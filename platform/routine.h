#pragma once
// Timed routines: C++20 coroutines that a component starts and the runtime resumes.
//
//   Routine Fade() {
//     co_await Seconds{2};              // two seconds of game time
//     while (alpha > 0) { alpha -= Time::deltaTime(); co_await NextFrame{}; }
//     co_await WaitUntil{[this] { return ready; }};
//     co_await EndOfFrame{};            // after LateUpdate and rendering of this frame
//     co_await Other();                 // runs a nested routine to its end
//   }
//   RoutineHandle h = StartRoutine(Fade());
//
// A routine runs synchronously up to its first co_await when it is started, then is
// resumed by the runtime in the frame's routine phase (EndOfFrame ones at the end of the
// frame). While the time scale is 0 no routine is resumed. A routine ends with the
// component that started it, and stops for good when that component's object is
// deactivated.

#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>

struct Seconds {
  float value = 0;  // game time; a wait of 0 or less resumes on the next frame
};
struct NextFrame {};
struct EndOfFrame {};
struct WaitUntil {
  std::function<bool()> condition;  // checked once per frame in the routine phase
};

class Routine;

namespace routine_detail {
enum class WaitKind : uint8_t { None, Seconds, NextFrame, EndOfFrame, Until, Child };

// What a suspended routine waits for; read by the runtime's scheduler.
struct WaitState {
  WaitKind kind = WaitKind::None;
  double until = 0;         // game time at which a Seconds wait ends
  uint64_t afterFrame = 0;  // NextFrame: resume in a frame after this one
  std::function<bool()> condition;
  std::coroutine_handle<> child;  // a nested routine; resumed by the scheduler first
};
}  // namespace routine_detail

class Routine {
 public:
  struct promise_type {
    routine_detail::WaitState wait;
    std::coroutine_handle<promise_type> parent;  // set when awaited as a nested routine

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;  // a throwing routine is a bug: logged and aborted

    // The awaitables store what they wait for in `wait` and suspend; the
    // scheduler decides when to resume. Implemented by the runtime.
    std::suspend_always await_transform(Seconds s);
    std::suspend_always await_transform(NextFrame);
    std::suspend_always await_transform(EndOfFrame);
    std::suspend_always await_transform(WaitUntil w);
    std::suspend_always await_transform(Routine&& child);
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : handle_(h) {}
  Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Reset();
      handle_ = std::exchange(o.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  // Hands the coroutine frame over (to the scheduler, or to a parent routine).
  Handle Release() { return std::exchange(handle_, {}); }
  bool valid() const { return static_cast<bool>(handle_); }

 private:
  void Reset() {
    if (handle_) handle_.destroy();
    handle_ = {};
  }
  Handle handle_;
};

// Names a started routine so it can be stopped. Stays valid (and harmless) after the
// routine has ended.
struct RoutineHandle {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  constexpr bool operator==(const RoutineHandle&) const = default;
};
