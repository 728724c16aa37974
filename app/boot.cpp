#include "app/boot.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/boot_network.h"
#include "app/boot_presentation.h"
#include "app/script_runner.h"
#include "app/script_steps_app.h"
#include "app/script_steps_match.h"
#include "app/script_steps_menu.h"
#include "app/script_steps_menu_in_game.h"
#include "app/script_steps_online.h"
#include "app/script_steps_ui.h"
#include "app/script_steps_world.h"
#include "core/game_manager.h"
#include "core/scene_list.h"
#include "engine/audio/audio_system.h"
#include "engine/input/controls_system.h"
#include "engine/navigation/navigation_system.h"
#include "engine/physics/physics_system.h"
#include "engine/render/render_system.h"
#include "engine/runtime/engine.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "scenes/build_list.h"
#include "services/desktop/desktop_services.h"
#include "services/desktop/house_ad_overlay.h"
#include "services/i18n/csv_localization.h"
#include "services/prefs/sqlite_preference_store.h"
#include "services/settings/settings_loader.h"

namespace fs = std::filesystem;

namespace {

// The shipped data: next to the sources for a development build; SPOOKER_ASSETS moves it.
fs::path AssetsDirectory() {
  if (const char* env = std::getenv("SPOOKER_ASSETS"); env && *env) return env;
  return SPOOKER_ASSETS_DIR;
}

std::string GameStateName(GameState s) {
  switch (s) {
    case GameState::Menu: return "Menu";
    case GameState::Game: return "Game";
    case GameState::Level: return "Level";
    case GameState::Online: return "Online";
  }
  return "?";
}

// Writes every scene load to the log, so runs and tests can follow the scene flow.
class SceneLog final : public EngineSystem {
 public:
  void OnSceneLoaded(Scene& scene) override {
    Log::Info("SCENE: loaded '" + scene.name() + "' (build index " + std::to_string(scene.buildIndex()) + ")");
  }
  void OnSceneUnloaded(Scene& scene) override { Log::Info("SCENE: unloaded '" + scene.name() + "'"); }
};

// Moves the house ad on and delivers the queued notifications of the desktop services,
// between frames.
class ServicePump final : public EngineSystem {
 public:
  explicit ServicePump(DesktopServices& desktop) : desktop_(desktop) {}
  void PollEvents() override { desktop_.Pump(); }

 private:
  // BootedGame owns this and destroys the engine, and the pump with it, first.
  DesktopServices& desktop_;
};

// The lambda looks the manager up at each query, so it can be registered before one exists; until
// then the state is JSON null.
void RegisterCoreState() {
  ScriptRunner::RegisterState("game_manager", []() -> nlohmann::json {
    GameManager* gm = GameManager::instance.get();
    if (!gm) return nullptr;
    return {{"current", GameStateName(gm->CurrentGameState)}, {"old", GameStateName(gm->OldGameState)}};
  });
}

// Frames out of sight: few, but enough for the network pump to keep an online match's
// connection.
constexpr int kBackgroundFrameRate = 10;

class BootedGame final : public Game {
 public:
  bool StartAt(const std::string& scene, std::string& error) override {
    const bool numeric = !scene.empty() && scene.find_first_not_of("0123456789") == std::string::npos;
    bool ok = false;
    if (numeric) {
      // An index too large for an int names no scene either (std::stoi would throw).
      int index = -1;
      const auto [end, ec] = std::from_chars(scene.data(), scene.data() + scene.size(), index);
      ok = ec == std::errc() && end == scene.data() + scene.size() && engine->StartAt(index);
    } else {
      ok = engine->StartAt(scene);
    }
    if (!ok) {
      const std::string shown = scene.size() > 40 ? scene.substr(0, 40) + "..." : scene;
      error = "--scene: no scene '" + shown + "' in the build list (0 to " +
              std::to_string(SceneManager::sceneCountInBuildSettings() - 1) + " or a scene's name)";
    }
    return ok;
  }
  void Tick(double unscaledDelta) override { engine->Tick(unscaledDelta); }
  bool quitRequested() const override { return engine->quitRequested(); }
  uint64_t frameCount() const override { return engine->frameCount(); }
  int targetFrameRate() const override {
    // Out of sight the frames only keep the connection and the pause menu alive.
    if (Application::isInBackground()) return kBackgroundFrameRate;
    // With vertical sync on the display paces the frames; a target below its refresh
    // would make every frame wait for the refresh after the one it missed (45 on a 60 Hz
    // screen comes out at 30).
    if (windowed && QualitySettings::vSyncCount() > 0) return -1;
    return Application::targetFrameRate();
  }
  int drawsLastFrame() const override {
    const render::RenderSystem* rs = render::RenderSystem::active();
    return rs ? rs->stats().draws : 0;
  }
  bool screenshotFailed() const override { return presentation && presentation->screenshotFailed(); }

  // Declared in the order they must be built; destroyed in reverse, the engine (and
  // every object that uses the services) first.
  std::unique_ptr<SqlitePreferenceStore> prefs;
  std::unique_ptr<CsvLocalization> i18n;
  std::unique_ptr<DesktopServices> desktop;
  WidgetHouseAdOverlay adOverlay;
  std::unique_ptr<Engine> engine;
  Presentation* presentation = nullptr;  // owned by the engine
  bool windowed = false;

  // A destructor's body runs before its members go, so the engine is destroyed while the services
  // still stand. `presentation` dangles from here on.
  ~BootedGame() override { engine.reset(); }
};

}  // namespace

// Tries XDG_DATA_HOME, then HOME, then the current directory, skipping a variable that is empty.
// XDG_DATA_HOME=/data gives /data/spooker.
std::string DefaultDataDirectory() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return (fs::path(xdg) / "spooker").string();
  if (const char* home = std::getenv("HOME"); home && *home)
    return (fs::path(home) / ".local" / "share" / "spooker").string();
  return (fs::current_path() / "spooker-data").string();
}

int PrintAnalytics(const BootOptions& options) {
  const fs::path dataDir =
      options.dataDirectory.empty() ? fs::path(DefaultDataDirectory()) : fs::path(options.dataDirectory);
  return PrintStoredAnalytics(dataDir, std::cout);
}

// Splits at the first 'x': "1280x720" becomes "1280" and "720", while "1x2x3" leaves "2x3" for the
// height, which is not all digits. The outputs stay untouched when the form is wrong but are
// written when only the minimum fails, as with "63x720", so use them only after true.
bool ParseWindowSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
  const std::string w = text.substr(0, x), h = text.substr(x + 1);
  const auto digits = [](const std::string& s) {
    // Five digits are at most 99999, which fits an int, so std::stoi below cannot overflow and
    // throw.
    return s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(w) || !digits(h)) return false;
  width = std::stoi(w);
  height = std::stoi(h);
  return width >= 64 && height >= 64;
}

std::unique_ptr<Game> Boot(const BootOptions& options, std::string& error) {
  const fs::path dataDir =
      options.dataDirectory.empty() ? fs::path(DefaultDataDirectory()) : fs::path(options.dataDirectory);
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  if (ec) {
    error = "cannot use the data directory " + dataDir.string() + ": " + ec.message();
    return nullptr;
  }

  const fs::path assets = AssetsDirectory();
  SettingsResult settings =
      LoadGameSettings(assets / "config" / "settings.json", dataDir / "settings.json", ProcessEnvironment);
  if (!settings.ok) {
    error = settings.message;
    return nullptr;
  }

  auto game = std::make_unique<BootedGame>();
  EngineConfig config;
  config.dataDirectory = dataDir;
  config.assetsDirectory = assets;
  config.headless = options.headless;
  config.seed = options.seed != 0 ? options.seed
                                  : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  game->engine = std::make_unique<Engine>(config);
  InstallPhysics(*game->engine);
  InstallNavigation(*game->engine);

  game->prefs = std::make_unique<SqlitePreferenceStore>(dataDir / SqlitePreferenceStore::kFileName);
  game->i18n = std::make_unique<CsvLocalization>(LoadTranslations(assets / "i18n" / "strings.csv"), *game->prefs);
  game->desktop = std::make_unique<DesktopServices>(dataDir);
  game->desktop->ads.SetOverlay(&game->adOverlay);
  if (options.fixedDelta > 0) game->desktop->ads.SetClock([] { return static_cast<double>(Time::unscaledTime()); });
  ServiceSet services;
  services.prefs = game->prefs.get();
  services.i18n = game->i18n.get();
  services.ads = &game->desktop->ads;
  services.analytics = &game->desktop->analytics;
  services.review = &game->desktop->review;
  services.browser = &game->desktop->browser;
  services.reachability = &game->desktop->reachability;
  services.settings = settings.config;
  game->engine->InstallServices(services);
  InstallNetwork(*game->engine, settings.config);

  game->engine->AddSystem(std::make_unique<ServicePump>(*game->desktop));
  PresentationOptions presentation;
  presentation.headless = options.headless;
  presentation.screenshotPath = options.screenshotPath;
  presentation.screenshotFrame = options.frameLimit;
  if (options.windowWidth > 0 && options.windowHeight > 0) {
    presentation.width = options.windowWidth;
    presentation.height = options.windowHeight;
  }
  presentation.fullScreen = options.fullScreen;
  presentation.gles = options.gles || settings.config.graphics == "gles";
  game->presentation = InstallPresentation(*game->engine, presentation, error);
  game->windowed = !options.headless;
  if (!game->presentation) return nullptr;
  InstallAudio(*game->engine, options.headless);
  // After the window's event pump, so the mapping and the widgets see this frame's keys.
  InstallControls(*game->engine, assets / "config" / "bindings.json");
  InstallWidgets(*game->engine);
  // The desktop's SDL tells nothing of a cut-out; a phone's port gives the display's.
  const auto& inset = options.safeArea;
  SafeArea::SetInsets({static_cast<float>(inset[0]), static_cast<float>(inset[2]), static_cast<float>(inset[1]),
                       static_cast<float>(inset[3])});
  game->engine->AddSystem(std::make_unique<SceneLog>());
  RegisterCoreState();
  RegisterWorldScriptSteps();
  RegisterMenuScriptSteps();
  RegisterMenuInGameScriptSteps();
  RegisterMatchScriptSteps();
  RegisterOnlineScriptSteps();
  RegisterAppScriptSteps();

  game->engine->SetBuildList(GameBuildList());
  game->engine->StartAt(scenes::kLoading);
  return game;
}
