#pragma once
// Game time and the time scale. At time scale 0 there are no fixed steps and no routine
// resumes, deltaTime() reads 0 in Update (which still runs) and unscaled time goes on.

#include <cstdint>

class Time {
 public:
  static float deltaTime();          // this frame's game time (0 at scale 0)
  static float unscaledDeltaTime();  // this frame's real (or scripted) time
  static float fixedDeltaTime();     // 0.02 s; the step FixedUpdate runs for
  static float time();               // game time since start
  static float unscaledTime();
  static float timeScale();
  static void SetTimeScale(float scale);  // survives scene loads
  static uint64_t frameCount();
  static bool inFixedTimeStep();  // true while FixedUpdate hooks run
};
