#include "online/online_window.h"

#include <algorithm>

#include "core/preference_keys.h"
#include "online/network_manager.h"
#include "online/network_vocabulary.h"
#include "online/online_room.h"
#include "platform/analytics.h"
#include "platform/i18n.h"
#include "platform/log.h"
#include "platform/random.h"

namespace {

// What the room server takes for a name (room or nickname), in bytes of UTF-8.
constexpr size_t kMaxNameBytes = 32;

// The limits are where UTF-8 needs one more byte: 'a' takes 1, U+044F takes 2.
size_t Utf8Length(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4; }

void Show(const Ref<GameObject>& go, bool shown) {
  if (go) go->SetActive(shown);
}

template <class W>
void Usable(const Ref<W>& widget, bool usable) {
  if (widget) widget->interactable = usable;
}

const char* Flag(bool on) { return on ? "True" : "False"; }

NetworkService* Service() { return InstalledNetwork(); }

}  // namespace

// ---------------------------------------------------------------------------
// Creation and the first frame

void OnlineWindow::Awake() {
  // The sink has one holder: a window that wakes while another is registered stays out and leaves
  // `instance` alone.
  if (!LobbyWindowSink::Current()) {
    instance = Ref<OnlineWindow>(this);
    LobbyWindowSink::Register(*this, *this);
  }
  // The page is built hidden and the mode window shows it, which is what wakes this
  // window: hiding it here would undo that show.
  Show(NeedUpdateText, false);
  // The filter of the room-name and nickname fields, tested on code points: a Cyrillic
  // letter is one character, not two bytes. " -*" is a range (space to asterisk).
  _inputRegex = std::wregex(L"[0-9a-zA-Z\u0430-\u044f\u0410-\u042f+ -*_%/!?,.():]");
  const Ref<OnlineWindow> self(this);
  const auto validator = [self](const std::string& text, int index, char32_t ch) -> char32_t {
    return self ? self->OnValidateInput(text, index, ch) : U'\0';
  };
  if (OnlineCreateInputField) OnlineCreateInputField->onValidateInput = validator;
  if (OnlineNicknameField) OnlineNicknameField->onValidateInput = validator;
}

void OnlineWindow::OnDestroy() { LobbyWindowSink::Unregister(*this); }

void OnlineWindow::Start() {
  const Ref<OnlineWindow> self(this);
  const auto bind = [self](const Ref<Button>& button, void (OnlineWindow::*op)()) {
    if (!button) return;
    button->onClick.Add([self, op] {
      if (self) (self.get()->*op)();
    });
  };
  const auto bindToggle = [self](const Ref<Toggle>& toggle, void (OnlineWindow::*op)(bool)) {
    if (!toggle) return;
    toggle->onValueChanged.Add([self, op](bool on) {
      if (self) (self.get()->*op)(on);
    });
  };
  const auto bindField = [self](const Ref<InputField>& field, void (OnlineWindow::*op)(const std::string&)) {
    if (!field) return;
    field->onValueChanged.Add([self, op](const std::string& text) {
      if (self) (self.get()->*op)(text);
    });
  };

  Show(Window, false);
  Show(LoadingText, true);
  bind(OnlineCreateButton, &OnlineWindow::OnlineCreateRoom);
  // The connection may already be up by the first frame; then the window opens now instead of
  // waiting for OnConnectedToMaster.
  if (const NetworkService* net = Service(); net && net->isConnected()) Open();

  bind(BackButton1, &OnlineWindow::OnBackButton);
  bind(BackButton2, &OnlineWindow::OnBackButton);
  bind(ServersListPageButton, &OnlineWindow::OnServersListPage);
  bind(CreateServerPageButton, &OnlineWindow::OnCreateServersPage);
  bind(ConnectByCodeButton, &OnlineWindow::OnConnectByCode);
  bindToggle(PrivateServerToggle, &OnlineWindow::OnPrivateServerToggle);
  bindToggle(MapToggle, &OnlineWindow::OnMapToggle);

  _isDarkMode = ReadPref(keys::kDisableLighting, 0) == 1;
  // The saved choice is shown without notifying, so loading it does not run the handler and write
  // the preference back. This matters most for the map toggle below, whose listener is already
  // attached.
  if (DarkModeToggle) DarkModeToggle->SetIsOnWithoutNotify(_isDarkMode);
  bindToggle(DarkModeToggle, &OnlineWindow::OnDarkModeToggle);

  _isMapDisabled = ReadPref(keys::kOnlineMapDisabled, 0) == 1;
  if (MapToggle) MapToggle->SetIsOnWithoutNotify(_isMapDisabled);
  Log::Info(std::string("OnlineMapDisabled ") + Flag(_isMapDisabled));

  if (ImpostorToggle) {
    ImpostorToggle->onValueChanged.Add([self](int index) {
      if (self) self->OnImpostorToggleOne(index);
    });
  }
  bindField(OnlineNicknameField, &OnlineWindow::OnNicknameChange);
  if (OnlineNicknameField && Service()) OnlineNicknameField->SetTextWithoutNotify(std::string(Service()->nickName()));

  bindField(FindField, &OnlineWindow::OnFindChange);
  bind(UpdateButton, &OnlineWindow::Reconnect);

  // The list counts from 0, the preference from 1: a saved 2 selects index 1, and with nothing
  // saved the default 1 selects index 0. OnImpostorToggleOne does the reverse.
  if (ImpostorToggle) ImpostorToggle->SetValueWithoutNotify(ReadPref(keys::kImposterCount, 1) - 1);
}

// ---------------------------------------------------------------------------
// Opening, leaving, reconnecting

void OnlineWindow::Open() {
  Show(Window, false);
  Show(ServersListPage, false);
  Show(CreateServerPage, false);
  Show(LoadingText, true);
  if (FindField) FindField->SetText("");
  if (LoadingTextText) LoadingTextText->text = Tr("Loading");
  ShowStatus("");
  NetworkService* net = Service();
  if (net && !net->isConnected() && NetworkManager::instance) NetworkManager::instance->Connect();
  // Connected is not yet ready: in between, the loading text stays up until OnConnectedToMaster or
  // OnJoinedLobby brings the window out.
  if (net && net->isConnectedAndReady()) {
    Show(Window, true);
    Show(LoadingText, false);
    // Open is reached from several events, so a lobby join already made or under way must not be
    // asked for again.
    if (!net->inLobby() && net->state() != ClientState::JoiningLobby) net->JoinLobby();
  }
  Show(NeedUpdateText, false);
  Log::Info("Its OK");
}

void OnlineWindow::Exit() {
  if (NetworkService* net = Service()) {
    // Undone from the inside out: room, lobby, connection. The page reset at the end runs without
    // a service too.
    if (net->inRoom()) net->LeaveRoom();
    if (net->inLobby()) net->LeaveLobby();
    net->Disconnect();
  }
  OnBackButton();
}

void OnlineWindow::Reconnect() {
  NetworkService* net = Service();
  // Set before Disconnect, because OnDisconnected reads it to choose between opening again and
  // showing the error.
  _isReconnected = true;
  if (net && net->isConnected()) {
    net->Disconnect();  // the disconnection opens the window again
    return;
  }
  // Not connected (the connection failed or was lost): connect now, or the button
  // would do nothing the player can see.
  Open();
}

void OnlineWindow::OnConnectedToMaster() { Open(); }

void OnlineWindow::OnDisconnected(DisconnectCause cause) {
  if (_isReconnected) {
    Open();
    return;
  }
  if (cause == DisconnectCause::DisconnectByClientLogic) {
    // The player's own leaving (another tab, the window closed): no error to show or
    // report, and Open() sets the page up again when the tab comes back. A create or
    // join still waiting is over, though: the mode window's closing waits on it.
    if (OnlineRoomWindow) OnlineRoomWindow->gameObject().SetActive(false);
    SetWaitingForRoom(false);
    Log::Info("Disconnected: " + std::string(DisconnectCauseName(cause)));
    return;
  }
  if (LoadingText) {
    const bool maxCcu = cause == DisconnectCause::MaxCcuReached;
    const std::string nickname = Service() ? std::string(Service()->nickName()) : std::string();
    Analytics().CustomEvent(maxCcu ? "MaxCcuReached" : "ConnectionError", {{"PlayerNickname", nickname}});
    if (LoadingTextText) LoadingTextText->text = Tr(maxCcu ? "MaxUserReached" : "Error");
    // Back on the connect page: a lobby or room left on screen would answer nothing.
    Show(Window, false);
    Show(ServersListPage, false);
    Show(CreateServerPage, false);
    if (OnlineRoomWindow) OnlineRoomWindow->gameObject().SetActive(false);
    Show(LoadingText, true);
    // The server speaks a newer protocol: no retry will help until the game is updated.
    Show(NeedUpdateText, cause == DisconnectCause::InvalidVersion);
    SetWaitingForRoom(false);
  }
  Log::Warning("Disconnected: " + std::string(DisconnectCauseName(cause)));
}

// ---------------------------------------------------------------------------
// Validation

bool OnlineWindow::IsMatchChar(char32_t ch) {
  // The range " -*" runs from 0x20 to 0x2A, so '#' (0x23) passes but '-' (0x2D) is refused. The
  // Cyrillic ranges leave out U+0451 and U+0401, which are refused too.
  static const std::wregex pattern(L"[0-9a-zA-Z\u0430-\u044f\u0410-\u042f+ -*_%/!?,.():]");
  if (ch == 0 || ch > 0x10FFFF) return false;
  const std::wstring one(1, static_cast<wchar_t>(ch));
  return std::regex_match(one, pattern);
}

// The limit counts bytes, so it depends on the script: after 31 bytes a Latin letter still fits
// (32) and a Cyrillic one does not (33). A full name is 32 Latin or 16 Cyrillic letters.
char32_t OnlineWindow::OnValidateInput(const std::string& text, int, char32_t addedChar) const {
  if (!IsMatchChar(addedChar)) return U'\0';
  // Longer than the server takes would be refused there: stop at the limit instead.
  if (text.size() + Utf8Length(addedChar) > kMaxNameBytes) return U'\0';
  return addedChar;
}

// ---------------------------------------------------------------------------
// Pages and options

void OnlineWindow::OnServersListPage() {
  Show(ServersListPage, true);
  Show(CreateServerPage, false);
  Show(Window, false);
  ShowStatus("");
}

void OnlineWindow::OnCreateServersPage() {
  Show(ServersListPage, false);
  Show(CreateServerPage, true);
  Show(Window, false);
  ShowStatus("");
  std::string code;
  do {
    // A code already in the room list is drawn again. The cache holds only open, visible rooms, so
    // a private room with the same name goes unnoticed here.
    code = std::to_string(Random::Range(1000, 99999));
  } while (CachedRoom(code));
  if (OnlineCreateInputField) OnlineCreateInputField->SetText(code);
}

void OnlineWindow::OnBackButton() {
  // A create or a pending join may have locked the controls; without this the player would come
  // back to a page that does not respond.
  SetLobbyControlsUsable(true);
  SetEntriesUsable(true);
  Show(ServersListPage, false);
  Show(CreateServerPage, false);
  Show(Window, true);
}

void OnlineWindow::OnImpostorToggleOne(int index) {
  WritePref(keys::kImposterCount, index + 1);
  Log::Info("Imposters count set to " + std::to_string(index + 1));
}

void OnlineWindow::OnDarkModeToggle(bool on) {
  _isDarkMode = on;
  WritePref(keys::kDisableLighting, on ? 1 : 0);
  Log::Info(std::string("DisableLighting ") + Flag(on));
}

void OnlineWindow::OnMapToggle(bool on) {
  _isMapDisabled = on;
  WritePref(keys::kOnlineMapDisabled, on ? 1 : 0);
  Log::Info(std::string("OnlineMapDisabled ") + Flag(on));
}

// Not saved as a preference, unlike the other options: it is held here until OnlineCreateRoom
// passes it on.
void OnlineWindow::OnPrivateServerToggle(bool on) { _isPrivateServer = on; }

void OnlineWindow::OnNicknameChange(const std::string& text) {
  // An emptied field is passed over, so the last nonempty nickname stays saved and OnJoinedLobby
  // restores it.
  if (text.empty()) return;
  WritePref(keys::kOnlineNickname, text);
  if (NetworkService* net = Service()) net->SetNickName(text);
}

// ---------------------------------------------------------------------------
// Create and join

void OnlineWindow::OnlineCreateRoom() {
  // Locked at once, so that a second press cannot ask for another room while the first request is
  // pending. OnCreateRoomFailed and OnLeftRoom unlock them.
  Usable(OnlineCreateButton, false);
  Usable(OnlineCreateInputField, false);
  Usable(FindField, false);
  ShowStatus("");
  if (NetworkManager::instance) NetworkManager::instance->CreateRoom(_isPrivateServer);
}

void OnlineWindow::OnConnectByCode() {
  if (!RoomCodeText || RoomCodeText->text().empty()) return;
  ShowStatus("");
  // JoinRoom's result tells only whether the request could be sent; a refusal after that is shown
  // by OnJoinRoomFailed.
  NetworkService* net = Service();
  // A code the client cannot even send (too long, control characters) fails here.
  if (!net || !net->JoinRoom(wire::RoomNameFromTyped(RoomCodeText->text()))) ShowStatus("RoomJoinFailed");
}

void OnlineWindow::OnJoinRoom() { SetWaitingForRoom(true); }

void OnlineWindow::OnJoinRoomFailed() {
  Log::Info("Join room failed");
  SetWaitingForRoom(false);
  ShowStatus("RoomJoinFailed");
}

void OnlineWindow::OnCreateRoomFailed() {
  Log::Info("On Create Room Failed");
  SetWaitingForRoom(false);
  ShowStatus("RoomCreateFailed");
}

std::string OnlineWindow::RoomNameText() const {
  return OnlineCreateInputField ? OnlineCreateInputField->text() : std::string();
}

// ---------------------------------------------------------------------------
// Lobby and the room list

void OnlineWindow::OnJoinedLobby() {
  // In the lobby the window is usable, whichever came first: the connection could be
  // reported while it was not yet ready, and the loading text would then stay up for
  // good over a lobby already joined.
  Show(Window, true);
  Show(LoadingText, false);
  const std::string nickname = ReadPref(keys::kOnlineNickname, "");
  if (NetworkService* net = Service()) net->SetNickName(nickname);
  if (OnlineNicknameField) OnlineNicknameField->SetTextWithoutNotify(nickname);
  ClearRoomListView();
  // The lobby's first list after a join is its whole list. Out of the lobby (in a room,
  // disconnected) we heard of no room ending, so what we knew would stay for good, and
  // a press on it would only fail.
  _cachedRoomList.clear();
}

void OnlineWindow::OnLeftLobby() { ClearRoomListView(); }

void OnlineWindow::OnRoomListUpdate(std::span<const RoomInfo> roomList) {
  ClearRoomListView();
  for (const RoomInfo& info : roomList) {
    auto it = std::find_if(_cachedRoomList.begin(), _cachedRoomList.end(),
                           [&](const auto& entry) { return entry.first == info.name; });
    if (info.isOpen && info.isVisible && !info.removedFromList) {
      if (it != _cachedRoomList.end()) it->second = info;
      else _cachedRoomList.emplace_back(info.name, info);
    } else if (it != _cachedRoomList.end()) {
      _cachedRoomList.erase(it);
    }
  }
  // A search typed before the update still holds: the new list is filtered by it too.
  FindRoomsListView(FindField ? FindField->text() : std::string());
}

void OnlineWindow::OnFindChange(const std::string& text) { FindRoomsListView(text); }

// Filters the cache, not the entries on screen, so a shorter text brings rooms back. The match is
// a case-sensitive substring: "12" finds "4125". Empty text and "..." list all rooms.
void OnlineWindow::FindRoomsListView(const std::string& text) {
  ClearRoomListView();
  const bool all = text.empty() || text == "...";
  for (const auto& entry : _cachedRoomList)
    if (all || entry.first.find(text) != std::string::npos) AddEntry(entry.second);
}

// The pointer goes into the cache: do not hold it past OnRoomListUpdate, which may overwrite or
// erase the room. Null means the name is not listed.
const RoomInfo* OnlineWindow::CachedRoom(std::string_view name) const {
  for (const auto& entry : _cachedRoomList)
    if (entry.first == name) return &entry.second;
  return nullptr;
}

// Only the entries on screen go; the cache stays, since OnRoomListUpdate and FindRoomsListView
// redraw from it.
void OnlineWindow::ClearRoomListView() {
  for (const Ref<OnlineRoom>& room : _allRooms) {
    if (!room) continue;
    // Hidden now, gone at the end of the frame: the new list is drawn alone.
    room->gameObject().SetActive(false);
    Destroy(room->gameObject());
  }
  _allRooms.clear();
}

void OnlineWindow::AddEntry(const RoomInfo& info) {
  if (!RoomListObject || !RoomListContent) return;
  OnlineRoom& room = RoomListObject(*RoomListContent);
  // ClearRoomListView and SetEntriesUsable reach entries only through this list, so an entry not
  // recorded here would stay on screen.
  _allRooms.emplace_back(&room);
  room.Initialize(info);
}

// ---------------------------------------------------------------------------
// Rooms

void OnlineWindow::OnJoinedRoom() {
  gameObject().SetActive(false);
  if (!OnlineRoomWindow) return;
  // Made active first, so that its OnEnable has subscribed before the rows are built and a player
  // who enters afterwards is heard.
  OnlineRoomWindow->gameObject().SetActive(true);
  const RoomState* room = Service() ? Service()->currentRoom() : nullptr;
  if (OnlineRoomWindow->RoomName) OnlineRoomWindow->RoomName->text = Tr("roomCode") + ": " + (room ? room->name : "");
  OnlineRoomWindow->OnJoinedRoom();
}

void OnlineWindow::OnLeftRoom() {
  const GameModeWindow* modes = GameModeWindow::instance.get();
  if (modes && modes->GetCurrentGameType() != GameType::Online) gameObject().SetActive(true);
  if (OnlineRoomWindow) {
    // Hidden, it hears no more: its rows go now, whichever of us is told first.
    OnlineRoomWindow->OnLeftRoom();
    OnlineRoomWindow->gameObject().SetActive(false);
  }
  const bool levels = modes && modes->LevelsWindow && modes->LevelsWindow->activeSelf();
  const bool gameModes = modes && modes->GameModesWindow && modes->GameModesWindow->activeSelf();
  // After both tests the window is left hidden only when the game type is Online and the levels or
  // game-modes page is open. With no GameModeWindow both flags are false and it shows.
  if (!levels && !gameModes) gameObject().SetActive(true);
  Show(Window, true);
  Show(ServersListPage, false);
  Show(CreateServerPage, false);
  SetWaitingForRoom(false);
}

// ---------------------------------------------------------------------------

void OnlineWindow::SetWaitingForRoom(bool waiting) {
  SetEntriesUsable(!waiting);
  SetLobbyControlsUsable(!waiting);
  // Goes true as the wait begins, before any room is joined; OnJoinedRoom does not touch it.
  _inRoom = waiting;
}

void OnlineWindow::SetLobbyControlsUsable(bool usable) {
  Usable(OnlineCreateButton, usable);
  Usable(OnlineCreateInputField, usable);
  Usable(FindField, usable);
  Usable(OnlineNicknameField, usable);
}

void OnlineWindow::SetEntriesUsable(bool usable) {
  for (const Ref<OnlineRoom>& room : _allRooms)
    if (room && room->Button) room->Button->interactable = usable;
}

// Takes a translation key; an empty one clears the text and hides its object, which is how a new
// attempt wipes the last failure.
void OnlineWindow::ShowStatus(std::string_view key) {
  if (!StatusText) return;
  StatusText->text = key.empty() ? std::string() : Tr(key);
  StatusText->gameObject().SetActive(!key.empty());
}
