#pragma once
// The running program: quitting, the frame-rate target, version and data directory, and
// what the system says about the game's place on screen (sent to the background,
// brought back, short of memory).

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/event.h"

// A phone sends the game away and back in two steps each; the desktop does the same
// when the window is minimised or loses focus. The engine keeps the order: a
// DidEnterBackground always follows a WillEnterBackground, a DidEnterForeground a
// WillEnterForeground, and a repeated step (focus lost twice) is raised once.
enum class AppEvent : uint8_t {
  WillEnterBackground = 0,  // about to be hidden: pause, save
  DidEnterBackground = 1,   // hidden
  WillEnterForeground = 2,  // about to be shown again
  DidEnterForeground = 3,   // shown again: frames are drawn from this one on
  LowMemory = 4,            // the system is short of memory: free what can be made again
};

// "will_enter_background", "did_enter_background", ... "low_memory".
std::string_view AppEventName(AppEvent event);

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

  // From WillEnterBackground until DidEnterForeground. Meanwhile frames still run (more
  // slowly), so an online match keeps its connection, but nothing is drawn and no sound
  // is heard.
  static bool isInBackground();
  // Raised once per event at the start of a frame, after the window's events and before
  // the scene change and every Update, in the order the events happened. The engine's
  // systems hear it first (EngineSystem::OnApplicationEvent).
  static Event<AppEvent>& lifecycleEvent();
};
