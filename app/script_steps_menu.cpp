/*
 * Publishes four named JSON snapshots, "menu", "prefs", "house_ad" and "language", through the
 * script runner. Registration only hands over functions; each snapshot looks its objects or
 * services up again when it is called, so no pointer is kept between calls. Objects are found by
 * scene path, so renaming or moving one in the hierarchy changes the result without a compile
 * error.
 */
#include "app/script_steps_menu.h"

#include <string>

#include "app/script_runner.h"
#include "core/preference_keys.h"
#include "platform/ads.h"
#include "platform/i18n.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "services/desktop/house_ads.h"

using nlohmann::json;

namespace {

const std::string kWindow = "Canvas/GameModeWindow";
const std::string kPanel = kWindow + "/Panel";

bool Shown(const std::string& path) {
  const GameObject* go = Find(path);
  return go && go->activeInHierarchy();
}

// Null means there is no such object or it has no Text. Activity is not checked, so a hidden label
// still gives its text.
json TextAt(const std::string& path) {
  const GameObject* go = Find(path);
  const Text* t = go ? go->GetComponent<Text>() : nullptr;
  return t ? json(t->text) : json(nullptr);
}

std::string PathOf(const GameObject& go) {
  std::string path = go.name();
  for (const Transform* p = go.transform().parent(); p; p = p->parent()) path = p->gameObject().name() + "/" + path;
  return path;
}

json MenuState() {
  // The start button stands for the menu itself: without it the whole state is null.
  if (!Find("Canvas/UI/StartButton")) return nullptr;
  std::string page = "none";
  // If several pages were active, the last one in this list would win.
  for (const char* p : {"GameModes", "Levels", "Online", "Bonuses"})
    if (Shown(kPanel + "/" + p)) page = p;
  const Selectable* focus = UiFocus::current();
  json levels = json::array();
  // Level i lands at index i - 1. A missing button counts as false, so the array keeps its ten
  // entries.
  for (int i = 1; i <= 10; ++i) {
    const GameObject* go = Find(kPanel + "/Levels/Level" + std::to_string(i));
    const Button* b = go ? go->GetComponent<Button>() : nullptr;
    levels.push_back(b && b->interactable);
  }
  return {{"window", Shown(kWindow)},
          {"page", page},
          {"hunt", TextAt(kPanel + "/GameModes/HuntCard/HuntModeButton/Text")},
          {"friendly", TextAt(kPanel + "/Bonuses/Extras/FriendlySkin/Text")},
          {"scary", TextAt(kPanel + "/Bonuses/Extras/ScarySkin/Text")},
          {"map", TextAt(kPanel + "/Bonuses/Extras/MapButton/Text")},
          {"levelsOpen", levels},
          {"adNotice", Shown(kWindow + "/AdWindow")},
          {"review", Shown("Canvas/ReviewWindow")},
          {"start", TextAt("Canvas/UI/StartButton/Text")},
          {"options", TextAt("Canvas/UI/OptionsButton/Text")},
          {"focus", focus ? json(PathOf(focus->gameObject())) : json(nullptr)},
          {"ring", UiFocus::ringVisible()}};
}

json PrefsState() {
  json j = json::object();
  for (PrefKey<int> k :
       {keys::kFirstAd, keys::kNewGameMode, keys::kIsScaryUnlocked, keys::kIsScary, keys::kMap, keys::kMapEnabled,
        keys::kMenuCount, keys::kPractice, keys::kScaryMode, keys::kFps, keys::kMusic, keys::kConsent})
    j[std::string(k.name)] = Prefs().GetInt(k.name, -1);  // -1: never written
  return j;
}

json HouseAdState() {
  // The cast gives null when another ad service is installed, and then the whole state is null
  // rather than a set of false members.
  const auto* ads = dynamic_cast<const HouseAdService*>(&Ads());
  if (!ads) return nullptr;
  const GameObject* close = Find("HouseAd/Card/CloseButton");
  return {{"initialized", ads->isInitialized()},
          {"showing", ads->isShowing()},
          {"canClose", close && close->activeInHierarchy()},
          {"pitch", TextAt("HouseAd/Card/Pitch")}};
}

}  // namespace

void RegisterMenuScriptSteps() {
  ScriptRunner::RegisterState("menu", MenuState);
  ScriptRunner::RegisterState("prefs", PrefsState);
  ScriptRunner::RegisterState("house_ad", HouseAdState);
  ScriptRunner::RegisterState("language", []() -> json { return std::string(I18n().CurrentLanguage()); });
}
