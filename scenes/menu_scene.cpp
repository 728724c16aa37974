/*
 * Builds the main menu: the title, the button column, the corner controls and the windows that
 * open over them. BuildMenuScene creates the canvas and the MenuInGame component, and MakeMainMenu
 * fills the `ui` object with widgets whose clicks call that component's methods. The windows are
 * made on the same canvas afterwards, and the references between them are filled in last, once
 * each object exists.
 */
#include "core/preference_keys.h"
#include "menus/game_mode_window.h"
#include "menus/menu_in_game.h"
#include "menus/menu_widgets.h"
#include "menus/review_window.h"
#include "online/online_version.h"
#include "platform/controls.h"
#include "platform/i18n.h"
#include "platform/settings.h"
#include "scenes/prefabs_core.h"
#include "scenes/prefabs_lobby.h"
#include "scenes/prefabs_menu.h"
#include "scenes/prefabs_online.h"
#include "scenes/prefabs_options.h"
#include "scenes/prefabs_ui.h"
#include "scenes/scene_builders.h"

namespace {

// The corners hold the small things (versions, links, languages, music) and the middle
// column the main buttons, so that nothing meets on a 4:3 screen (1662 canvas units
// wide) or a 20:9 one (966 high).
void MakeMainMenu(Transform& canvas, MenuInGame& menu, GameObject& ui) {
  Transform& t = ui.transform();
  const Ref<MenuInGame> target(&menu);
  // The handler outlives this function, so it copies the Ref and the method pointer instead of
  // referring to locals. A click after the menu is gone finds the Ref empty and does nothing.
  const auto bind = [target](Button& b, void (MenuInGame::*op)()) {
    b.onClick.Add([target, op] {
      if (target) (target.get()->*op)();
    });
  };

  // The column first: the keys start on Play.
  Button& start = MakeButton("StartButton", t, Tr("Play"), ui_look::kPrimary, {0.5f, 0.5f}, {520, 120}, {0, 80});
  start.GetComponentInChildren<Text>()->fontSize = 52;
  bind(start, &MenuInGame::StartGame);
  Button& options =
      MakeButton("OptionsButton", t, Tr("Options"), ui_look::kSecondary, {0.5f, 0.5f}, {440, 100}, {0, -50});
  bind(options, &MenuInGame::Options);
  Button& news = MakeButton("NewsButton", t, Tr("News"), ui_look::kSecondary, {0.5f, 0.5f}, {440, 100}, {0, -170});
  bind(news, &MenuInGame::News);
  Button& quit = MakeButton("QuitButton", t, Tr("Quit"), ui_look::kSecondary, {0.5f, 0.5f}, {440, 100}, {0, -290});
  bind(quit, &MenuInGame::QuitGame);

  // The title is also the frame counter's hidden switch: five taps.
  Button& title = MakeButton("Title", t, "SPOOKER", Color::clear(), {0.5f, 0.5f}, {1000, 200}, {0, 290});
  title.GetComponentInChildren<Text>()->fontSize = 170;
  // The title is a button only for its taps; keyboard focus passes it by.
  title.navigable = false;
  // Parented to the canvas, unlike the other widgets here, so it is not part of the `ui` object
  // that the game mode window receives in OtherUI.
  Text& fps = MakeLabel("FPSCounter", canvas, "", 32, TextAnchor::UpperLeft, {0, 1}, {360, 90}, {30, -130});
  fps.gameObject().AddComponent<UIFpsCounter>();
  FPSToggle& fpsToggle = title.gameObject().AddComponent<FPSToggle>();
  fpsToggle.Button = Ref<Button>(&title);
  fpsToggle.FPSCounter = Ref<GameObject>(&fps.gameObject());

  struct LanguageSpec {
    const char* name;
    const char* caption;
    Languages language;
  };
  // Each caption is written in its own language and not passed through Tr, so players can find
  // theirs whatever the current one is.
  const LanguageSpec languages[] = {{"EnglishButton", "English", Languages::Eng},
                                    {"RussianButton", "Русский", Languages::Ru},
                                    {"SpanishButton", "Español", Languages::Es}};
  for (int i = 0; i < 3; ++i) {
    // The highlight is chosen once, while the scene is being built. The buttons sit at -30, -115
    // and -200 from the top: 70 high in steps of 85, which leaves gaps of 15.
    const bool current = I18n().CurrentLanguage() == LanguageName(languages[i].language);
    Button& b =
        MakeButton(languages[i].name, t, languages[i].caption, current ? ui_look::kPrimary : ui_look::kSecondary,
                   {1, 1}, {260, 70}, {-30, -30 - 85.0f * i});
    b.GetComponentInChildren<Text>()->fontSize = 34;
    b.gameObject().AddComponent<LanguageButton>().Language = languages[i].language;
  }

  // The stored choice; on a first run the switch is on, as MusicSwitchButton stores then.
  Toggle& music = MakeToggle("MusicToggle", t, Tr("Music"), {0, 1}, {360, 70}, {30, -30});
  // Unless kFirstSetup is 1 the switch shows on, whatever kMusic holds. Once it is 1, kMusic
  // decides, and a missing kMusic reads as 0, so off. Setting it without notifying keeps this
  // initial state from counting as a change by the player.
  music.SetIsOnWithoutNotify(ReadPref(keys::kFirstSetup, 0) != 1 || ReadPref(keys::kMusic, 0) == 1);
  music.gameObject().AddComponent<MusicSwitchButton>().Toggle = Ref<Toggle>(&music);

  struct LinkSpec {
    const char* name;
    const char* caption;
    std::string url;
  };
  // Here the captions are translation keys, and the addresses are copied from the settings when
  // the menu is built.
  const LinkSpec links[] = {{"PrivacyButton", "PrivacyPolicy", Settings().privacyPolicyUrl},
                            {"StoreButton", "StorePage", Settings().storePageUrl},
                            {"DeveloperButton", "MoreGames", Settings().developerPageUrl}};
  // Counts down towards the bottom edge: the offsets are 200, 115 and 30, so a fourth link would
  // fall below the screen at -55.
  for (int i = 0; i < 3; ++i) {
    Button& b = MakeButton(links[i].name, t, Tr(links[i].caption), ui_look::kSecondary, {1, 0}, {400, 70},
                           {-30, 200 - 85.0f * i});
    b.GetComponentInChildren<Text>()->fontSize = 32;
    b.gameObject().AddComponent<UrlButton>().Url = links[i].url;
  }

  Text& game = MakeLabel("GameVersion", t, "", 30, TextAnchor::MiddleLeft, {0, 0}, {600, 44}, {30, 80});
  game.gameObject().AddComponent<GameVersion>();
  // The two version lines are 44 high and 48 apart (80 and 32), which leaves 4 units between them.
  Text& online = MakeLabel("OnlineVersion", t, "", 30, TextAnchor::MiddleLeft, {0, 0}, {600, 44}, {30, 32});
  online.gameObject().AddComponent<OnlineVersion>();
  for (Text* label : {&game, &online}) label->color = Color{0.6f, 0.6f, 0.62f, 1};
}

}  // namespace

// The order matters: the button handlers need `menu`, the lobby window is built from the game mode
// window, and the closing assignments need both `modes` and `review`.
void BuildMenuScene(Scene&) {
  // Back from a level: the pointer is the player's again.
  Controls::SetLookCaptured(false);
  // Also here so that a development start in the menu (--scene Menu) tracks state.
  MakeGameManager();
  MakeNetworkManager();

  GameObject& canvas = MakeCanvas("Canvas");
  // The backdrop is only a picture and must not take clicks.
  MakePanel("Background", canvas.transform(), ui_look::kBackdrop).raycastTarget = false;
  GameObject& ui = CreateUiObject("UI", &canvas.transform());
  ui.GetComponent<RectTransform>()->Stretch();

  // The component sits on an object of its own, outside the canvas, and reaches the interface
  // through the references set here and at the end.
  MenuInGame& menu = GameObject::Create("Menu").AddComponent<MenuInGame>();
  menu.MainCanvas = Ref<GameObject>(&canvas);
  MakeMainMenu(canvas.transform(), menu, ui);

  GameModeWindow& modes = MakeGameModeWindow(canvas.transform());
  MakeLobbyWindow(modes);
  ReviewWindow& review = MakeReviewWindow(canvas.transform());
  MakeNewsPanel(canvas.transform(), menu);
  GameObject& options = MakeOptionsPanel(canvas.transform(), menu);
  // The keys stay in the panel while it shows, and the back button closes it.
  if (!options.GetComponent<FocusScope>()) {
    // Added only when the panel came without a scope, so it never gets a second one. As with the
    // buttons, the handler holds a Ref and does nothing once the menu is gone.
    const Ref<MenuInGame> target(&menu);
    options.AddComponent<FocusScope>().onCancel.Add([target] {
      if (target) target->CloseOptions();
    });
  }

  // `ui` covers the column, the title and the corner controls in one entry; the review window is a
  // separate object and needs its own.
  modes.OtherUI = {Ref<GameObject>(&ui), Ref<GameObject>(&review.gameObject())};
  menu.GameModeWindow = Ref<GameObject>(&modes.gameObject());
  menu.ReviewWindow = Ref<GameObject>(&review.gameObject());
}
