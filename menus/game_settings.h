#pragma once
// The graphics and music options of the in-game menu, and their settings file: one
// pretty-printed JSON object of six members in this order, written whole (never read
// back) to "Assets/GameKit/gamesettings.json" under the data directory.

#include <filesystem>
#include <string>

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

// The file's exact text: the six members in declared order, two-space indents, one
// member per line, a line break at the end.
std::string GameSettingsJson(const GameSettings& settings);
// Replaces `file` whole: the text goes to a temporary file beside it, which is then
// renamed over it, so a reader (or a crash) never sees half a file. Missing folders are
// made. False, with the reason in `error`, when any step fails; `file` is then as it was.
bool WriteGameSettings(const GameSettings& settings, const std::filesystem::path& file, std::string& error);
