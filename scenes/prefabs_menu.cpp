/*
 * Builds the menu's windows: the game mode window with its pages and ad notice, the level buttons,
 * the review window and the news panel. Each builder creates the widgets, stores Refs to them in
 * the component that runs the window, and ties the back key to that component's closing method;
 * choosing modes, colours and captions at run time is left to the components. MakeWindow returns
 * the inner panel, whose parent is the window's root with the FocusScope, so content goes on the
 * panel while components and hiding go on the root. The order of creation matters, because the
 * keys start on the controls made first.
 */
#include "scenes/prefabs_menu.h"

#include <string>

#include "core/scene_list.h"
#include "menus/game_mode_window.h"
#include "menus/level_button.h"
#include "menus/menu_in_game.h"
#include "menus/review_window.h"
#include "platform/i18n.h"
#include "scenes/prefabs_ui.h"

namespace {

// A button whose colour the mode window sets (white, grey, orange or green).
Button& MakeColouredButton(std::string name, Transform& parent, std::string caption, Vec2 size, Vec2 position,
                           Color color = mode_colors::kPlain) {
  // The caption is an ordinary child label; code that needs to reword it later gets it through
  // CaptionOf.
  Button& b = MakeButton(std::move(name), parent, std::move(caption), color, {0.5f, 0.5f}, size, position);
  FollowButtonColour(b);
  return b;
}

// Works only for buttons with a direct child named "Text" that has a Text component; neither step
// is checked.
Text& CaptionOf(Button& b) { return *b.transform().Find("Text")->gameObject().GetComponent<Text>(); }

GameObject& MakePage(std::string name, Transform& parent) {
  GameObject& page = CreateUiObject(std::move(name), &parent);
  // Below the row of page buttons, above the panel's bottom edge.
  page.GetComponent<RectTransform>()->Place({0.5f, 0.5f}, {1500, 700}, {0, -70});
  return page;
}

// The modes page is the only one of the four pages not hidden after it is built, so it is the one
// a newly built window holds open.
void MakeModesPage(GameModeWindow& w, Transform& parent) {
  GameObject& page = MakePage("GameModes", parent);
  Transform& t = page.transform();
  struct CardSpec {
    const char* name;
    const char* title;
    const char* text;
    float x;
  };
  // Both cards share one layout and differ in texts and side. At 700 wide and 370 off the centre
  // they leave 40 between them and 30 to each edge of the 1500 wide page.
  for (const CardSpec& c : {CardSpec{"DefaultCard", "DefaultMode", "DefaultModeText", -370},
                            CardSpec{"HuntCard", "HuntMode", "HuntModeText", 370}}) {
    Image& card = MakeCard(c.name, t, {700, 640}, {c.x, 0});
    MakeLabel("Title", card.transform(), Tr(c.title), 64, TextAnchor::MiddleCenter, {0.5f, 1}, {640, 100}, {0, -80});
    MakeLabel("Text", card.transform(), Tr(c.text), 36, TextAnchor::UpperCenter, {0.5f, 0.5f}, {600, 260}, {0, 20});
  }
  // The loop keeps no references, so the cards are found again by name. These names must match the
  // ones in the table above, as a failed search is not checked.
  Transform& defaultCard = *t.Find("DefaultCard");
  Transform& huntCard = *t.Find("HuntCard");
  Button& def = MakeColouredButton("PlayDefModeButton", defaultCard, Tr("Play"), {460, 110}, {0, -220});
  Button& hunt = MakeColouredButton("HuntModeButton", huntCard, Tr("playad"), {460, 110}, {0, -220});
  w.PlayDefModeButton = Ref<Button>(&def);
  w.HuntModeButton = Ref<Button>(&hunt);
  // The hunt button's caption is handed over as well as the button, so the window can change the
  // wording; the default mode's button gets no such Ref.
  w.HuntText = Ref<Text>(&CaptionOf(hunt));
  w.GameModesWindow = Ref<GameObject>(&page);
}

void MakeLevelsPage(GameModeWindow& w, Transform& parent) {
  GameObject& page = MakePage("Levels", parent);
  for (int level = 0; level < scenes::kLevelCount; ++level) {
    // Levels count from 0 and fill rows of five. Level 7 gives column 2, row 1, so x = -520 + 520
    // = 0 and y = 140 - 280 = -140. The page ends at -350, so two rows fit, while a third would be
    // centred at -420, outside it.
    const int column = level % 5, row = level / 5;
    MakeLevelButton(page.transform(), level, {-520.0f + 260.0f * static_cast<float>(column), 140.0f - 280.0f * row});
  }
  page.SetActive(false);
  w.LevelsWindow = Ref<GameObject>(&page);
}

void MakeOnlinePage(GameModeWindow& w, Transform& parent) {
  // MakeLobbyWindow later takes this page over and removes the card by its name, "Notice", so the
  // two names must stay the same.
  GameObject& page = MakePage("Online", parent);
  // Until the lobby window sits here, the page says what is coming.
  Image& card = MakeCard("Notice", page.transform(), {1100, 360}, {0, 60});
  MakeLabel("Text", card.transform(), Tr("OnlineSoon"), 44, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {1000, 300});
  page.SetActive(false);
  // The lobby builder reads this Ref without a check, so the mode window has to be built before
  // the lobby.
  w.OnlineWindowGO = Ref<GameObject>(&page);
}

void MakeBonusesPage(GameModeWindow& w, Transform& parent) {
  GameObject& page = MakePage("Bonuses", parent);
  Transform& t = page.transform();
  // First in the page, so the keys land on it: two presses of Return start the match.
  Button& play = MakeButton("PlayButton", t, Tr("Play"), ui_look::kPrimary, {0.5f, 0.5f}, {520, 120}, {230, -270});
  // The largest caption of the page's buttons, to mark the main action.
  play.GetComponentInChildren<Text>()->fontSize = 52;
  w.PlayButton = Ref<Button>(&play);
  Button& back = MakeButton("BackButton", t, Tr("Back"), ui_look::kSecondary, {0.5f, 0.5f}, {360, 120}, {-330, -270});
  // Held as a Ref and tested in the handler, since the button may outlive the window component.
  // The other handlers in these builders follow the same pattern.
  const Ref<GameModeWindow> self(&w);
  // Leads to the same Show call as the back key on this page, so both ways return to the modes.
  back.onClick.Add([self] {
    if (self) self->Show();
  });

  MakeLabel("Title", t, Tr("BonusesTitle"), 56, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {1400, 80}, {0, 300});

  Image& options = MakeCard("Options", t, {700, 400}, {-370, 30});
  Toggle& practice =
      MakeToggle("PracticeToggle", options.transform(), Tr("Practice"), {0.5f, 0.5f}, {620, 80}, {0, 90});
  Toggle& scary = MakeToggle("ScaryToggle", options.transform(), Tr("ScaryMode"), {0.5f, 0.5f}, {620, 80}, {0, -30});
  MakeLabel("Hint", options.transform(), Tr("ScaryModeText"), 30, TextAnchor::UpperLeft, {0.5f, 0.5f}, {620, 90},
            {0, -130});
  // The toggles are only handed over; nothing here sets their state or listens to them, so the
  // window has to do that.
  w._practiceToggle = Ref<Toggle>(&practice);
  w._scaryToggle = Ref<Toggle>(&scary);

  Image& extras = MakeCard("Extras", t, {700, 400}, {370, 30});
  Transform& e = extras.transform();
  MakeLabel("SkinTitle", e, Tr("MonsterSkin"), 40, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {640, 60}, {0, 150});
  MakeLabel("ScaryName", e, Tr("ScarySkin"), 32, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {320, 50}, {-170, 95});
  MakeLabel("FriendlyName", e, Tr("FriendlySkin"), 32, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {320, 50}, {170, 95});
  // The captions given here are only starting values. Both labels are passed on below as ScaryText
  // and FriendlySkinText, so the window can reword them.
  Button& scarySkin = MakeColouredButton("ScarySkin", e, Tr("Choose"), {320, 90}, {-170, 30});
  Button& friendly = MakeColouredButton("FriendlySkin", e, Tr("skinUnlock"), {320, 90}, {170, 30});
  // These two buttons are just 320 wide, so their captions get a smaller size.
  for (Button* b : {&scarySkin, &friendly}) CaptionOf(*b).fontSize = 34;
  w.ScarySkin = Ref<Button>(&scarySkin);
  w.FriendlySkin = Ref<Button>(&friendly);
  w.ScaryText = Ref<Text>(&CaptionOf(scarySkin));
  w.FriendlySkinText = Ref<Text>(&CaptionOf(friendly));
  MakeLabel("MapTitle", e, Tr("Map"), 40, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {640, 60}, {0, -60});
  Button& map = MakeColouredButton("MapButton", e, Tr("skinUnlock"), {420, 90}, {0, -135});
  w.MapButton = Ref<Button>(&map);

  page.SetActive(false);
  w.BonusesWindow = Ref<GameObject>(&page);
}

// The notice shown instead of an ad when the ad service is not up yet.
void MakeAdNotice(GameModeWindow& w, Transform& parent) {
  Image& panel = MakeWindow("AdWindow", parent, {1000, 440});
  MakeLabel("Text", panel.transform(), Tr("AdNotReady"), 42, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {900, 200},
            {0, 60});
  Button& ok = MakeButton("OkButton", panel.transform(), Tr("OK"), ui_look::kPrimary, {0.5f, 0}, {360, 110}, {0, 100});
  const Ref<GameModeWindow> self(&w);
  ok.onClick.Add([self] {
    if (self) self->CloseAdWindow();
  });
  // The panel's parent is the notice's root. That root is what gets hidden and stored: hiding the
  // panel alone would leave the rest of the notice, with its scope, active.
  GameObject& notice = panel.transform().parent()->gameObject();
  notice.GetComponent<FocusScope>()->onCancel.Add([self] {
    if (self) self->CloseAdWindow();
  });
  notice.SetActive(false);
  w.AdWindow = Ref<GameObject>(&notice);
}

}  // namespace

// Builds the whole window hidden and returns its component with the Refs set. The online page
// holds only a notice at this point; MakeLobbyWindow can then turn it into the lobby.
GameModeWindow& MakeGameModeWindow(Transform& canvas) {
  Image& panel = MakeWindow("GameModeWindow", canvas, menu_layout::kWindowPanel);
  GameObject& root = panel.transform().parent()->gameObject();
  GameModeWindow& w = root.AddComponent<GameModeWindow>();
  Transform& body = panel.transform();

  MakeModesPage(w, body);
  MakeLevelsPage(w, body);
  MakeOnlinePage(w, body);
  MakeBonusesPage(w, body);

  // The page buttons and the close button come after the pages: the keys start on a
  // page's own buttons.
  const float rowY = 360;
  // Three buttons 320 wide at a distance of 360, so 40 stays free between neighbours.
  Button& modes = MakeColouredButton("GameModesButton", body, Tr("GameModes"), {320, 90}, {-360, rowY});
  Button& levels = MakeColouredButton("LevelsButton", body, Tr("Levels"), {320, 90}, {0, rowY});
  Button& online = MakeColouredButton("MultiplayerButton", body, Tr("Multiplayer"), {320, 90}, {360, rowY});
  w.GameModesButton = Ref<Button>(&modes);
  w.LevelsButton = Ref<Button>(&levels);
  w.MultiplayerButton = Ref<Button>(&online);

  // Put together by hand rather than with MakeButton, because it is a round button with a cross
  // icon and no caption. CaptionOf would not work on it.
  GameObject& close = CreateUiObject("CloseButton", &body);
  close.GetComponent<RectTransform>()->Place({1, 1}, {90, 90}, {-60, -60});
  Image& closeImage = close.AddComponent<Image>();
  closeImage.shape = ImageShape::Circle;
  closeImage.color = ui_look::kSecondary;
  closeImage.icon = IconKind::Cross;
  closeImage.iconColor = ui_look::kText;
  Button& closeButton = close.AddComponent<Button>();
  w.CloseButton = Ref<Button>(&closeButton);

  // Placed on the root beside the panel, not inside a page, so the notice does not depend on which
  // page is open, yet still goes away with the window.
  MakeAdNotice(w, root.transform());

  // Back: from the pre-play page to the modes, from anywhere else out of the window.
  const Ref<GameModeWindow> self(&w);
  root.GetComponent<FocusScope>()->onCancel.Add([self] {
    if (!self) return;
    // Only the bonuses page has a step back inside the window; from the levels page, for instance,
    // the back key closes it. The lobby's sub-pages have scopes of their own for this.
    if (self->BonusesWindow && self->BonusesWindow->activeSelf()) self->Show();
    else self->OnClose();
  });
  // Hidden last, after every page, button and handler is in place.
  root.SetActive(false);
  return w;
}

// Takes a level counted from 0, while the object's name counts from 1: level 0 becomes "Level1".
// The caption is left empty here, and its label goes to the LevelButton as LevelText.
LevelButton& MakeLevelButton(Transform& parent, int level, Vec2 position) {
  Button& button = MakeButton("Level" + std::to_string(level + 1), parent, "", ui_look::kSecondary, {0.5f, 0.5f},
                              {200, 200}, position);
  Text& number = *button.GetComponentInChildren<Text>();
  number.fontSize = 80;
  Image& lock = MakePanel("Lock", button.transform(), Color{0, 0, 0, 0.55f});
  lock.shape = ImageShape::RoundedRectangle;
  lock.cornerRadius = 18;
  // Neither the dark cover nor its badge takes the pointer, so a press on a locked level still
  // reaches the button beneath. The cover only shows the lock; it does not block the press.
  lock.raycastTarget = false;
  // A badge in the corner: the number stays readable under the lock.
  Image& badge = MakePanel("Icon", lock.transform(), Color::clear(), {1, 0}, {72, 72}, {-10, 10});
  badge.icon = IconKind::Lock;
  badge.iconColor = ui_look::kText;
  badge.raycastTarget = false;
  LevelButton& lb = button.gameObject().AddComponent<LevelButton>();
  // The component keeps the index counted from 0, not the number in the object's name.
  lb.Level = level;
  lb.Button = Ref<Button>(&button);
  lb.LevelText = Ref<Text>(&number);
  lb.BlockedSprite = Ref<Image>(&lock);
  return lb;
}

// Only the back key is tied up here; the two buttons are just handed to the component. The root is
// not hidden either, unlike the other windows built here, so it is still active when returned.
ReviewWindow& MakeReviewWindow(Transform& canvas) {
  Image& panel = MakeWindow("ReviewWindow", canvas, {1100, 560});
  GameObject& root = panel.transform().parent()->gameObject();
  Transform& body = panel.transform();
  MakeLabel("Title", body, Tr("ReviewTitle"), 60, TextAnchor::MiddleCenter, {0.5f, 1}, {1000, 100}, {0, -80});
  MakeLabel("Text", body, Tr("ReviewText"), 38, TextAnchor::UpperCenter, {0.5f, 0.5f}, {960, 180}, {0, 20});
  Button& yes = MakeButton("YesButton", body, Tr("ReviewYes"), ui_look::kPrimary, {0.5f, 0}, {420, 110}, {-240, 100});
  Button& no =
      MakeButton("CloseButton", body, Tr("ReviewClose"), ui_look::kSecondary, {0.5f, 0}, {420, 110}, {240, 100});
  ReviewWindow& w = root.AddComponent<ReviewWindow>();
  w.YesButton = Ref<Button>(&yes);
  w.CloseButton = Ref<Button>(&no);
  const Ref<ReviewWindow> self(&w);
  root.GetComponent<FocusScope>()->onCancel.Add([self] {
    if (self) self->OnClose();
  });
  return w;
}

// The news panel has no component of its own: the MenuInGame passed in closes it and keeps the Ref
// to it. Building a second panel for the same menu would replace that Ref, and the menu would lose
// hold of the first.
GameObject& MakeNewsPanel(Transform& canvas, MenuInGame& menu) {
  Image& panel = MakeWindow("NewsWindow", canvas, {1100, 560});
  GameObject& root = panel.transform().parent()->gameObject();
  Transform& body = panel.transform();
  MakeLabel("Title", body, Tr("News"), 60, TextAnchor::MiddleCenter, {0.5f, 1}, {1000, 100}, {0, -80});
  MakeLabel("Text", body, Tr("NewsText"), 38, TextAnchor::UpperCenter, {0.5f, 0.5f}, {960, 200}, {0, 10});
  Button& close = MakeButton("CloseButton", body, Tr("Close"), ui_look::kSecondary, {0.5f, 0}, {420, 110}, {0, 100});
  const Ref<MenuInGame> target(&menu);
  close.onClick.Add([target] {
    if (target) target->CloseNews();
  });
  // Back does the same as the close button, so a player using keys is not stuck in the panel.
  root.GetComponent<FocusScope>()->onCancel.Add([target] {
    if (target) target->CloseNews();
  });
  // Starts hidden; the menu reaches it through NewsWindow when it is to be shown.
  root.SetActive(false);
  menu.NewsWindow = Ref<GameObject>(&root);
  return root;
}
