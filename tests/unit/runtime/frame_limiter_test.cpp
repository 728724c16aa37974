// The frame limiter on a fake clock: every frame is held to the target rate, a scene that
// sets none is held to the default rate instead of spinning, and a late frame is not
// followed by a short one.

#include <gtest/gtest.h>

#include <vector>

#include "engine/runtime/frame_limiter.h"

namespace {

using Clock = FrameLimiter::Clock;
using std::chrono::duration;
using std::chrono::duration_cast;

struct FakeClock {
  Clock::time_point now{};
  std::vector<Clock::time_point> sleeps;
  void Advance(double seconds) { now += duration_cast<Clock::duration>(duration<double>(seconds)); }
  FrameLimiter Limiter() {
    return FrameLimiter([this] { return now; },
                        [this](Clock::time_point t) {
                          sleeps.push_back(t);
                          if (t > now) now = t;
                        });
  }
};

TEST(FrameLimiter, HoldsEveryFrameToTheTargetOrTheDefaultRate) {
  struct Case {
    int target;
    double period;
  };
  // -1 is what Application reports while no scene has asked for a rate (the loading scene
  // and the menu): paced at the default, not as fast as the loop can go.
  const Case cases[] = {{45, 1.0 / 45}, {-1, 1.0 / FrameLimiter::kDefaultFrameRate}, {0, 1.0 / 60}, {120, 1.0 / 120}};
  for (const auto& c : cases) {
    FakeClock clock;
    FrameLimiter limiter = clock.Limiter();
    for (int frame = 0; frame < 5; ++frame) {
      clock.Advance(0.001);  // the frame's own work
      EXPECT_NEAR(limiter.Pace(c.target), c.period, 1e-6) << "target " << c.target << " frame " << frame;
    }
    EXPECT_EQ(clock.sleeps.size(), 5u) << c.target;
  }
}

TEST(FrameLimiter, ALateFrameIsMeasuredAndTheNextIsTimedFromNow) {
  FakeClock clock;
  FrameLimiter limiter = clock.Limiter();
  clock.Advance(0.1);  // a slow scene load
  EXPECT_NEAR(limiter.Pace(60), 0.1, 1e-6);
  EXPECT_TRUE(clock.sleeps.empty()) << "a late frame waits for nothing";
  // The next frame is a full period again, not a burst to catch up.
  clock.Advance(0.002);
  EXPECT_NEAR(limiter.Pace(60), 1.0 / 60, 1e-6);
  ASSERT_EQ(clock.sleeps.size(), 1u);
}

}  // namespace
