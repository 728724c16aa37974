#pragma once
// The frame limiter of the program's loop: holds every frame to the application's target
// frame rate, or to kDefaultFrameRate while no scene has set one (the loading scene and
// the menu set none, and unpaced they would spin a core flat out), and measures the
// frame's real length. Runs with --fixed-dt do not use it: they go as fast as they can.

#include <chrono>
#include <functional>

class FrameLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kDefaultFrameRate = 60;

  // The real clock and sleep; tests give their own.
  FrameLimiter();
  FrameLimiter(std::function<Clock::time_point()> now, std::function<void(Clock::time_point)> sleepUntil);

  // Waits until the frame that started at the last call has lasted 1/rate s (`rate` <= 0:
  // kDefaultFrameRate), then returns how long it really lasted. A late frame is not made
  // up for by a short one: the next frame is timed from now.
  double Pace(int targetFrameRate);

  // The rate Pace holds for a target frame rate.
  static int RateFor(int targetFrameRate) { return targetFrameRate > 0 ? targetFrameRate : kDefaultFrameRate; }

 private:
  std::function<Clock::time_point()> now_;
  std::function<void(Clock::time_point)> sleepUntil_;
  Clock::time_point last_;
};
