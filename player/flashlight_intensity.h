#pragma once
// The flashlight's brightness for what is left of its battery, for every player's light:
// full above half a charge, then dimmer steps, dark when the battery is empty.

inline float FlashlightIntensity(bool on, float battery, float batteryMax) {
  if (!on) return 0;
  const float percent = battery / batteryMax * 100;
  if (percent <= 0) return 0;
  if (percent <= 10) return 1.35f;
  if (percent <= 25) return 2;
  if (percent <= 50) return 2.4f;
  return 3;
}
