/*
 * Builds the online lobby inside the mode window's page, together with the room window and the
 * object that carries the room's network service. MakeLobbyWindow adds the `OnlineWindow`
 * component first, then runs the page builders, which create the controls and store references to
 * them in that component. Pages are full-size layers shown or hidden as a whole; after building,
 * the loading notice is the layer left active. Room entries and player rows are not built here up
 * front: the windows receive functions that make one entry each when called.
 */
#include "scenes/prefabs_lobby.h"

#include <string>

#include "menus/game_mode_window.h"
#include "online/online_room.h"
#include "online/online_window.h"
#include "platform/i18n.h"
#include "platform/network.h"
#include "scenes/prefabs_ui.h"

namespace {

// Background of input fields and lists.
constexpr Color kField{0.06f, 0.06f, 0.08f, 1};
constexpr Color kMuted{0.6f, 0.6f, 0.62f, 1};
constexpr Color kWarning{0.95f, 0.55f, 0.35f, 1};
// Distance from one room entry to the next; the button itself is 12 less, 72 high, which leaves
// the gap.
constexpr float kEntryHeight = 84;
// The slot of one player row; the row drawn in it is 14 less, 82 high.
constexpr float kRowHeight = 96;
// The menu's only network view: the same id on every peer's menu.
constexpr int kRoomServiceViewId = 1;

// Stretched over its parent, so controls anchored at the middle are placed from the page's centre
// and one SetActive on the layer switches them all.
GameObject& MakeLayer(std::string name, Transform& parent) {
  GameObject& go = CreateUiObject(std::move(name), &parent);
  go.GetComponent<RectTransform>()->Stretch();
  return go;
}

// The typed text and the hint are two labels of the same size in the same place, so the hint
// stands where typing will appear. Both are 40 narrower than the box: a field 900 wide has 860 for
// text.
InputField& MakeField(std::string name, Transform& parent, const std::string& hint, Vec2 size, Vec2 position) {
  Image& box = MakePanel(std::move(name), parent, kField, {0.5f, 0.5f}, size, position);
  box.shape = ImageShape::RoundedRectangle;
  box.cornerRadius = 14;
  InputField& field = box.gameObject().AddComponent<InputField>();
  Text& text = MakeLabel("Text", box.transform(), "", 38, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {size.x - 40, size.y});
  Text& placeholder =
      MakeLabel("Placeholder", box.transform(), hint, 38, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {size.x - 40, size.y});
  text.wrap = false;
  placeholder.wrap = false;
  placeholder.color = kMuted;
  field.textComponent = Ref<Text>(&text);
  field.placeholder = Ref<Text>(&placeholder);
  return field;
}

Dropdown& MakeChoice(std::string name, Transform& parent, const std::vector<std::string>& options, Vec2 size,
                     Vec2 position) {
  return MakeDropdownBox(std::move(name), parent, options, size, position, 36, 60);
}

// A scrolling list; returns its content, which grows downwards from the top.
Transform& MakeList(std::string name, Transform& parent, Vec2 size, Vec2 position) {
  Image& view = MakePanel(std::move(name), parent, kField, {0.5f, 0.5f}, size, position);
  view.shape = ImageShape::RoundedRectangle;
  view.cornerRadius = 18;
  ScrollRect& scroll = view.gameObject().AddComponent<ScrollRect>();
  GameObject& content = CreateUiObject("Content", &view.transform());
  RectTransform& rt = *content.GetComponent<RectTransform>();
  // Anchored across the view's top edge with the pivot there too, so a larger height extends the
  // content downwards and leaves the top in place. A width delta of 0 keeps it as wide as the
  // view.
  rt.anchorMin = {0, 1};
  rt.anchorMax = {1, 1};
  rt.pivot = {0.5f, 1};
  // Starts exactly as tall as the view, so an empty list has nothing to scroll.
  rt.sizeDelta = {0, size.y};
  rt.anchoredPosition = {};
  scroll.content = Ref<RectTransform>(&rt);
  return content.transform();
}

// Children of a list that are still in it (a cleared entry is hidden at once).
int ShownChildren(const Transform& parent) {
  int n = 0;
  for (int i = 0; i < parent.childCount(); ++i) {
    const GameObject& go = parent.GetChild(i).gameObject();
    // A destroyed entry can still be among the children for a while. Counting it would start a
    // refilled list below the old entries instead of at the top.
    if (go.activeSelf() && !go.isDestroying()) ++n;
  }
  return n;
}

// Adds an entry below those still shown and sets the content's height to fit. The caption is empty
// until the caller fills it through the returned `OnlineRoom`.
OnlineRoom& MakeRoomEntry(Transform& content) {
  // Counted before the button is created, otherwise the new entry would count itself and leave the
  // first slot empty.
  const int index = ShownChildren(content);
  RectTransform& list = *content.gameObject().GetComponent<RectTransform>();
  // The content's parent is the view panel, whose height is the least the content may have.
  // Without a parent the entries alone decide.
  const float viewHeight =
      content.parent() ? content.parent()->gameObject().GetComponent<RectTransform>()->sizeDelta.y : 0;
  // In a view 500 high, five entries need 5 * 84 + 12 = 432 and the height stays 500; the sixth
  // needs 516 and the list begins to scroll. The height is set afresh each time, so a cleared list
  // shrinks back with its first new entry.
  list.sizeDelta = {0, std::max(viewHeight, (index + 1) * kEntryHeight + 12)};
  // The y offset comes to -48 for entry 0, -132 for entry 1 and 84 further down for each one
  // after.
  Button& button = MakeButton("Room", content, "", ui_look::kSecondary, {0.5f, 1}, {1320, kEntryHeight - 12},
                              {0, -12 - kEntryHeight * 0.5f - index * kEntryHeight + 6});
  Text& text = *button.GetComponentInChildren<Text>(true);
  // A long room name takes the entry to a second line rather than past its edge.
  text.fontSize = 30;
  text.alignment = TextAnchor::MiddleLeft;
  text.lineSpacing = 0.95f;
  text.GetComponent<RectTransform>()->SetOffsets({24, 0}, {-24, 0});
  OnlineRoom& room = button.gameObject().AddComponent<OnlineRoom>();
  room.RoomName = Ref<Text>(&text);
  room.Button = Ref<Button>(&button);
  return room;
}

PlayerListItem& MakePlayerRow(Transform& content) {
  Image& row =
      MakePanel("Player", content, ui_look::kSecondary, {0.5f, 1}, {1060, kRowHeight - 14}, {0, -kRowHeight * 0.5f});
  row.shape = ImageShape::RoundedRectangle;
  row.cornerRadius = 16;
  // The row's background takes no pointer input, so drags over it can reach the list behind; the
  // kick button still takes its own clicks.
  row.raycastTarget = false;
  Text& name =
      MakeLabel("Text", row.transform(), "", 38, TextAnchor::MiddleLeft, {0, 0.5f}, {700, kRowHeight - 14}, {30, 0});
  name.wrap = false;
  Button& kick =
      MakeButton("KickButton", row.transform(), Tr("Kick"), ui_look::kPrimary, {1, 0.5f}, {220, 66}, {-20, 0});
  kick.GetComponentInChildren<Text>(true)->fontSize = 32;
  // Hidden by default, so a row offers kicking only once other code turns the button on.
  kick.gameObject().SetActive(false);
  PlayerListItem& item = row.gameObject().AddComponent<PlayerListItem>();
  item.Text = Ref<Text>(&name);
  item.KickButton = Ref<Button>(&kick);
  return item;
}

// MakeButton is given no font size, so it is set afterwards on the button's own label.
Button& MakeAction(std::string name, Transform& parent, const std::string& caption, Color color, Vec2 size,
                   Vec2 position, float fontSize = 40) {
  Button& b = MakeButton(std::move(name), parent, caption, color, {0.5f, 0.5f}, size, position);
  b.GetComponentInChildren<Text>(true)->fontSize = fontSize;
  return b;
}

// While a sub-page shows, the keys stay in it and the back key returns to the lobby's
// main page (rather than closing the whole mode window).
void BackWithKeys(OnlineWindow& w, GameObject& page, Selectable* first = nullptr) {
  FocusScope& scope = page.AddComponent<FocusScope>();
  if (first) scope.firstSelected = Ref<Selectable>(first);
  // The callback keeps a `Ref` and tests it, because the focus scope may call it after the window
  // has been destroyed; a plain reference would then dangle.
  const Ref<OnlineWindow> self(&w);
  scope.onCancel.Add([self] {
    if (self) self->OnBackButton();
  });
}

// The layer stays active here, unlike the sub-pages, so the lobby opens on it. The message label
// is handed over apart from the layer, which lets the window change the words without rebuilding
// the card.
void MakeLoadingNotice(OnlineWindow& w, Transform& page) {
  GameObject& notice = MakeLayer("LoadingText", page);
  Image& card = MakeCard("Card", notice.transform(), {1100, 400}, {0, 60});
  Text& text = MakeLabel("Text", card.transform(), Tr("Loading"), 44, TextAnchor::MiddleCenter, {0.5f, 0.5f},
                         {1000, 220}, {0, 60});
  Button& retry =
      MakeAction("UpdateButton", card.transform(), Tr("Refresh"), ui_look::kSecondary, {460, 100}, {0, -110}, 36);
  w.LoadingText = Ref<GameObject>(&notice);
  w.LoadingTextText = Ref<Text>(&text);
  w.UpdateButton = Ref<Button>(&retry);
}

void MakeMainPage(OnlineWindow& w, Transform& page) {
  GameObject& main = MakeLayer("Window", page);
  Transform& t = main.transform();
  // The two big ways in first: the keys start on the room list.
  Button& rooms = MakeAction("ServersListPageButton", t, Tr("RoomList"), ui_look::kPrimary, {560, 130}, {-300, 40}, 48);
  Button& create =
      MakeAction("CreateServerPageButton", t, Tr("CreateRoom"), ui_look::kPrimary, {560, 130}, {300, 40}, 48);
  w.ServersListPageButton = Ref<Button>(&rooms);
  w.CreateServerPageButton = Ref<Button>(&create);

  // Placed above the two big buttons on screen but created after them: the order of creation
  // serves the keys, the positions serve the eye. The same holds for the code card below.
  Image& nick = MakeCard("NicknameCard", t, {1400, 130}, {0, 250});
  MakeLabel("Label", nick.transform(), Tr("Nickname"), 38, TextAnchor::MiddleLeft, {0, 0.5f}, {340, 90}, {40, 0});
  // "Player0000" is only the hint; the field itself starts empty.
  w.OnlineNicknameField =
      Ref<InputField>(&MakeField("OnlineNicknameField", nick.transform(), "Player0000", {900, 90}, {200, 0}));

  Image& code = MakeCard("CodeCard", t, {1400, 150}, {0, -190});
  MakeLabel("Label", code.transform(), Tr("JoinByCode"), 38, TextAnchor::MiddleLeft, {0, 0.5f}, {400, 90}, {40, 0});
  w.RoomCodeText = Ref<InputField>(&MakeField("RoomCodeText", code.transform(), Tr("roomCode"), {520, 90}, {40, 0}));
  Button& join =
      MakeAction("ConnectByCodeButton", code.transform(), Tr("Join"), ui_look::kSecondary, {300, 90}, {500, 0});
  w.ConnectByCodeButton = Ref<Button>(&join);
  // MakeLobbyWindow hides the main page through this reference, so it must be set before that
  // function ends.
  w.Window = Ref<GameObject>(&main);
}

void MakeRoomsPage(OnlineWindow& w, Transform& page) {
  GameObject& list = MakeLayer("ServersListPage", page);
  Transform& t = list.transform();
  w.FindField = Ref<InputField>(&MakeField("FindField", t, Tr("Search"), {1000, 90}, {-200, 290}));
  Button& back = MakeAction("BackButton1", t, Tr("Back"), ui_look::kSecondary, {360, 90}, {520, 290});
  w.BackButton1 = Ref<Button>(&back);
  w.RoomListContent = Ref<Transform>(&MakeList("RoomList", t, {1400, 500}, {0, -50}));
  // The window makes its entries through this function and needs to know nothing of their layout.
  // It captures nothing, so it can outlive this call.
  w.RoomListObject = [](Transform& content) -> OnlineRoom& { return MakeRoomEntry(content); };
  // No first control is named, as the list has no entries yet when the page is built.
  BackWithKeys(w, list);
  list.SetActive(false);
  w.ServersListPage = Ref<GameObject>(&list);
}

void MakeCreatePage(OnlineWindow& w, Transform& page) {
  GameObject& create = MakeLayer("CreateServerPage", page);
  Transform& t = create.transform();
  Image& card = MakeCard("Options", t, {1400, 440}, {0, 100});
  Transform& c = card.transform();
  MakeLabel("CodeLabel", c, Tr("roomCode"), 38, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {400, 90}, {-420, 150});
  w.OnlineCreateInputField = Ref<InputField>(&MakeField("OnlineCreateInputField", c, "", {640, 90}, {220, 150}));
  MakeLabel("ImpLabel", c, Tr("Imposters"), 38, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {400, 90}, {-420, 45});
  // The choices run from one upwards, so position 0 in the dropdown is one impostor and position 2
  // is three.
  w.ImpostorToggle = Ref<Dropdown>(&MakeChoice("ImpostorToggle", c, {"1", "2", "3"}, {640, 90}, {220, 45}));
  w.DarkModeToggle = Ref<Toggle>(&MakeToggle("DarkModeToggle", c, Tr("Dark"), {0.5f, 0.5f}, {560, 80}, {-340, -60}));
  // The caption speaks of hiding the map, so ticked means hidden, although the field is called
  // `MapToggle`.
  w.MapToggle = Ref<Toggle>(&MakeToggle("MapToggle", c, Tr("HideMap"), {0.5f, 0.5f}, {560, 80}, {280, -60}));
  w.PrivateServerToggle =
      Ref<Toggle>(&MakeToggle("PrivateServerToggle", c, Tr("Private"), {0.5f, 0.5f}, {560, 80}, {-340, -160}));
  Button& go = MakeAction("OnlineCreateButton", t, Tr("Create"), ui_look::kPrimary, {520, 110}, {230, -245}, 48);
  Button& back = MakeAction("BackButton2", t, Tr("Back"), ui_look::kSecondary, {360, 110}, {-330, -245});
  w.OnlineCreateButton = Ref<Button>(&go);
  w.BackButton2 = Ref<Button>(&back);
  // The keys start on the create button, so a player can accept the options as they stand at once.
  BackWithKeys(w, create, &go);
  create.SetActive(false);
  w.CreateServerPage = Ref<GameObject>(&create);
}

// Builds the waiting room: its name and player count on top, the player list, then the start and
// leave buttons. It hangs on the mode window's body rather than on the lobby page, so it can show
// while that page is hidden.
OnlineRoomWindow& MakeRoomWindow(Transform& body) {
  GameObject& go = CreateUiObject("OnlineRoomWindow", &body);
  // Where the mode window's pages sit: below its row of page buttons.
  go.GetComponent<RectTransform>()->Place({0.5f, 0.5f}, {1500, 700}, {0, -70});
  Transform& t = go.transform();
  OnlineRoomWindow& w = go.AddComponent<OnlineRoomWindow>();
  Text& name = MakeLabel("RoomName", t, "", 52, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {900, 90}, {-280, 300});
  Text& fill = MakeLabel("PlayersCountText", t, "", 40, TextAnchor::MiddleRight, {0.5f, 0.5f}, {460, 90}, {500, 300});
  w.RoomName = Ref<Text>(&name);
  w.PlayersCountText = Ref<Text>(&fill);
  w.PlayerListContent = Ref<Transform>(&MakeList("PlayerList", t, {1120, 330}, {0, 60}));
  w.PlayerListItem = [](Transform& content) -> PlayerListItem& { return MakePlayerRow(content); };
  MakeLabel("Hint", t, Tr("RoomWaiting"), 32, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {1400, 60}, {0, -150}).color =
      kMuted;
  Button& start = MakeAction("StartButton", t, Tr("Start"), ui_look::kPrimary, {520, 120}, {230, -270}, 48);
  // Starting is blocked until other code enables the button.
  start.interactable = false;
  w.StartButton = Ref<Button>(&start);
  // Leaving is the player's own step; the lobby comes back when the room is left.
  Button& leave = MakeAction("LeaveButton", t, Tr("LeaveRoom"), ui_look::kSecondary, {360, 120}, {-330, -270});
  // The network service is looked up at each click rather than kept, so a service that is absent
  // or was replaced since the build is handled. Outside a room the click does nothing.
  leave.onClick.Add([] {
    if (NetworkService* net = InstalledNetwork(); net && net->inRoom()) net->LeaveRoom();
  });
  go.SetActive(false);
  return w;
}

}  // namespace

// `modes.OnlineWindowGO` must be set and must have a parent, since both are used unchecked. Call
// it once per menu: another call would add a second `OnlineWindow` and a second network view with
// the same id.
OnlineWindow& MakeLobbyWindow(GameModeWindow& modes) {
  GameObject& page = *modes.OnlineWindowGO;
  // The notice that stood in for the lobby goes.
  if (Transform* notice = page.transform().Find("Notice")) {
    // Hidden as well as destroyed, so that it is gone from view at once even if the destruction
    // comes later.
    notice->gameObject().SetActive(false);
    Destroy(notice->gameObject());
  }
  Transform& t = page.transform();
  // The component must exist before the builders run, because they write their references into it;
  // until they finish, its fields are incomplete.
  OnlineWindow& w = page.AddComponent<OnlineWindow>();
  MakeMainPage(w, t);
  MakeRoomsPage(w, t);
  MakeCreatePage(w, t);
  MakeLoadingNotice(w, t);
  Text& status = MakeLabel("StatusText", t, "", 32, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {1400, 44}, {0, -328});
  status.color = kWarning;
  status.gameObject().SetActive(false);
  w.StatusText = Ref<Text>(&status);
  // The need-update notice: the window hides it whenever it opens and shows it when the
  // server refuses this game's protocol version.
  Text& update = MakeLabel("NeedUpdateText", t, Tr("NeedUpdate"), 34, TextAnchor::MiddleCenter, {0.5f, 0.5f},
                           {1400, 44}, {0, -328});
  update.color = kWarning;
  w.NeedUpdateText = Ref<GameObject>(&update.gameObject());
  // The sub-pages hid themselves in their builders, but the main page is hidden only here, which
  // leaves the loading notice showing. This has to follow MakeMainPage, which sets `Window`.
  w.Window->SetActive(false);

  Transform& body = *page.transform().parent();
  w.OnlineRoomWindow = Ref<OnlineRoomWindow>(&MakeRoomWindow(body));

  // Created at the top of the scene, not under the menu, so hiding a page does not switch the
  // service off.
  GameObject& service = GameObject::Create("OnlineRoomService");
  NetworkView& view = service.AddComponent<NetworkView>();
  // The id is set before the service component is added, so the view already has it when that
  // component starts.
  view.SetViewId(kRoomServiceViewId);
  service.AddComponent<OnlineRoomService>();
  return w;
}
