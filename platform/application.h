#pragma once
// The running program: quitting, the frame-rate target, version and data directory.

#include <filesystem>
#include <string_view>

class Application {
 public:
  static void Quit();
  static bool isQuitting();
  static int targetFrameRate();  // -1: as fast as the display allows
  static void SetTargetFrameRate(int fps);
  static std::string_view version();
  // Where the game keeps its files ($XDG_DATA_HOME/spooker unless --data-dir says else).
  static const std::filesystem::path& persistentDataPath();
  // The shipped data (maps, translations, config); read-only.
  static const std::filesystem::path& assetsPath();
  // Opens a web page in the system browser (through the browser service).
  static void OpenURL(std::string_view url);
  static bool isHeadless();
};
