#pragma once
// The graphics and music options of the in-game menu, and their settings file: one
// pretty-printed JSON object of six members in this order, written whole (never read
// back) to "Assets/GameKit/gamesettings.json" under the data directory.

#include <filesystem>

struct GameSettings {
  int antialiasing = 0;  // samples: 2 raised to the dropdown's index
  bool fullscren = false;
  float musicVolume = 0;
  int resolutionsIndex = 0;
  int textureQuality = 0;  // 0 full size, each step halves
  int vSync = 0;           // 0 off, 1 every refresh, 2 every second refresh
};

// The settings file's path relative to the data directory.
inline constexpr const char* kGameSettingsRelativePath = "Assets/GameKit/gamesettings.json";
