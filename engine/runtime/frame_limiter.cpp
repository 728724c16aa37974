/*
 * Times each frame from the previous clock reading and reads the clock again after the wait, so
 * the length it returns includes any oversleep.
 */
#include "engine/runtime/frame_limiter.h"

#include <thread>

FrameLimiter::FrameLimiter()
    : FrameLimiter([] { return Clock::now(); }, [](Clock::time_point t) { std::this_thread::sleep_until(t); }) {}

// last_ must stay declared after now_, because its initialiser calls it.
FrameLimiter::FrameLimiter(std::function<Clock::time_point()> now, std::function<void(Clock::time_point)> sleepUntil)
    : now_(std::move(now)), sleepUntil_(std::move(sleepUntil)), last_(now_()) {}

double FrameLimiter::Pace(int targetFrameRate) {
  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / RateFor(targetFrameRate)));
  const auto due = last_ + period;
  if (now_() < due) sleepUntil_(due);
  const auto now = now_();
  const double delta = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  return delta;
}
