#pragma once
// The menu scene of the game, built by its own builder in a headless engine, with the
// other scenes of the build list as empty stand-ins: a test sees which scene the menu
// loads without building a level. Every outside service is a double the test drives.

#include <string>

#include "core/scene_list.h"
#include "engine/runtime/log_sink.h"
#include "platform/ui.h"
#include "scenes/scene_builders.h"
#include "tests/fixtures/game_engine_fixture.h"

class MenuSceneTest : public GameEngineTest {
 protected:
  void SetUp() override {
    ServiceSet services = engine->services();
    services.review = &review;
    services.browser = &browser;
    services.settings.storePageUrl = "https://example.org/store";
    services.settings.privacyPolicyUrl = "https://example.org/privacy";
    services.settings.developerPageUrl = "https://example.org/developer";
    engine->InstallServices(services);
    std::vector<SceneEntry> list;
    const auto empty = [](Scene&) {};
    list.push_back({"Loading", empty});
    list.push_back({"Menu", BuildMenuScene});
    list.push_back({"GameMode", empty});
    list.push_back({"GameModeHunt", empty});
    for (int level = 0; level < scenes::kLevelCount; ++level) list.push_back({scenes::LevelSceneName(level), empty});
    list.push_back({"OnlineGame", empty});
    engine->SetBuildList(list);
  }

  // The menu after its first frames.
  void OpenMenu() {
    ASSERT_TRUE(engine->StartAt(scenes::kMenu));
    Frames(3);
  }

  std::string SceneName() const { return SceneManager::GetActiveScene().name(); }

  template <class T>
  static T& At(const std::string& path) {
    GameObject* go = Find(path);
    EXPECT_NE(go, nullptr) << path;
    T* c = go ? go->GetComponent<T>() : nullptr;
    EXPECT_NE(c, nullptr) << path;
    return *c;
  }
  static bool Shown(const std::string& path) {
    GameObject* go = Find(path);
    return go && go->activeInHierarchy();
  }
  // A click as the player makes it: through the event system, at the widget's centre.
  void Click(const std::string& path) {
    GameObject* go = Find(path);
    ASSERT_NE(go, nullptr) << path;
    ASSERT_TRUE(go->activeInHierarchy()) << path;
    UiInput::UpdateLayout();
    const Vec2 at = go->GetComponent<RectTransform>()->screenRect().center();
    InputState::InjectMousePosition(at);
    InputState::InjectMouseButton(0, true);
    Frame();
    InputState::InjectMouseButton(0, false);
    Frame();
  }
  void Key(KeyCode key) {
    InputState::InjectKey(key, true);
    Frame();
    InputState::InjectKey(key, false);
    Frame();
  }
  std::string Caption(const std::string& buttonPath) { return At<Text>(buttonPath + "/Text").text; }
  Color Colour(const std::string& path) { return At<Image>(path).color; }

  LogCapture log;
  FakeReviewService review;
  FakeBrowser browser;
};

namespace menu_paths {
inline const std::string kWindow = "Canvas/GameModeWindow";
inline const std::string kPanel = kWindow + "/Panel";
inline const std::string kModes = kPanel + "/GameModes";
inline const std::string kDefault = kModes + "/DefaultCard/PlayDefModeButton";
inline const std::string kHunt = kModes + "/HuntCard/HuntModeButton";
inline const std::string kBonuses = kPanel + "/Bonuses";
inline const std::string kPlay = kBonuses + "/PlayButton";
inline const std::string kScarySkin = kBonuses + "/Extras/ScarySkin";
inline const std::string kFriendly = kBonuses + "/Extras/FriendlySkin";
inline const std::string kMap = kBonuses + "/Extras/MapButton";
inline const std::string kPractice = kBonuses + "/Options/PracticeToggle";
inline const std::string kLevels = kPanel + "/Levels";
inline const std::string kAdWindow = kWindow + "/AdWindow";
inline const std::string kStart = "Canvas/UI/StartButton";
}  // namespace menu_paths
