#pragma once
// The game's scenes by build index and the names the game logic tests.

#include <string>
#include <string_view>

namespace scenes {
inline constexpr int kLoading = 0;
inline constexpr int kMenu = 1;
inline constexpr int kGameMode = 2;      // default game and its practice form
inline constexpr int kGameModeHunt = 3;  // hunt variant
inline constexpr int kFirstLevel = 4;    // "Level 0" ... "Level 9" at 4..13
inline constexpr int kLevelCount = 10;
inline constexpr int kOnlineGame = 14;

inline constexpr std::string_view kLoadingName = "Loading";
inline constexpr std::string_view kMenuName = "Menu";
inline constexpr std::string_view kGameModeName = "GameMode";
inline constexpr std::string_view kGameModeHuntName = "GameModeHunt";
inline constexpr std::string_view kOnlineGameName = "OnlineGame";

// "Level {0}" with the level number; levels are loaded by this name.
std::string LevelSceneName(int level);
}  // namespace scenes
