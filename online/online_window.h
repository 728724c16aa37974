#pragma once
// The lobby window of the menu's online tab: it opens the connection, lists the rooms
// the lobby reports (kept in a cache, filtered by the search field), edits the network
// nickname, creates a room (suggested code, monsters, darkness, map, private) or joins
// one by its code, and turns every connection, lobby and room notification that
// NetworkManager forwards into what the player sees. When a room is joined it gives
// way to the room window and comes back when the room is left.
//
// Its object is the mode window's online page, which the mode window shows and hides;
// the window is woken the first time that page shows.

#include <functional>
#include <map>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "core/lobby_window_sink.h"
#include "menus/game_mode_window.h"
#include "platform/network.h"
#include "platform/scene.h"
#include "platform/ui.h"

class OnlineRoom;
class OnlineRoomWindow;

// Makes one entry of the room list under `parent` (the entry template).
using OnlineRoomTemplate = std::function<OnlineRoom&(Transform& parent)>;

class OnlineWindow final : public Component, public LobbyWindowSink, public LobbyWindowControl {
 public:
  static inline Ref<OnlineWindow> instance;

  Ref<InputField> OnlineCreateInputField;
  Ref<InputField> OnlineNicknameField;
  Ref<Button> OnlineCreateButton;
  Ref<InputField> FindField;
  Ref<::OnlineRoomWindow> OnlineRoomWindow;
  Ref<GameObject> Window;
  Ref<GameObject> LoadingText;
  Ref<Text> LoadingTextText;
  Ref<Transform> RoomListContent;
  OnlineRoomTemplate RoomListObject;
  Ref<Button> UpdateButton;
  Ref<GameObject> ServersListPage;
  Ref<GameObject> CreateServerPage;
  Ref<Button> ServersListPageButton;
  Ref<Button> CreateServerPageButton;
  Ref<Button> BackButton1;
  Ref<Button> BackButton2;
  Ref<Button> ConnectByCodeButton;
  Ref<InputField> RoomCodeText;
  Ref<Dropdown> ImpostorToggle;
  Ref<Toggle> PrivateServerToggle;
  Ref<Toggle> MapToggle;
  Ref<Toggle> DarkModeToggle;
  Ref<GameObject> NeedUpdateText;
  // Where a refused create or join says so (translated); may be absent.
  Ref<Text> StatusText;

  std::vector<Ref<OnlineRoom>> _allRooms;
  // Insertion order, as the lobby reported the rooms; emptied when the lobby is joined,
  // whose first list is the whole list.
  std::vector<std::pair<std::string, RoomInfo>> _cachedRoomList;
  std::wregex _inputRegex;
  bool _inRoom = false;
  bool _isMapDisabled = false;
  bool _isDarkMode = false;
  bool _isPrivateServer = false;
  bool _isReconnected = false;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // LobbyWindowControl
  void Open() override;
  void Exit() override;
  bool inRoom() const override { return _inRoom; }
  bool IsInRoom() const { return _inRoom; }

  void Reconnect();
  static bool IsMatchChar(char32_t ch);
  char32_t OnValidateInput(const std::string& text, int index, char32_t addedChar) const;
  bool RemoteFileExists(const std::string&) const { return true; }

  void OnServersListPage();
  void OnCreateServersPage();
  void OnBackButton();
  void OnImpostorToggleOne(int index);
  void OnDarkModeToggle(bool on);
  void OnMapToggle(bool on);
  void OnPrivateServerToggle(bool on);
  void OnNicknameChange(const std::string& text);
  void OnlineCreateRoom();
  void OnConnectByCode();
  void OnFindChange(const std::string& text);
  void FindRoomsListView(const std::string& text);

  // LobbyWindowSink
  void OnConnectedToMaster() override;
  void OnJoinedLobby() override;
  void OnLeftLobby() override;
  void OnRoomListUpdate(std::span<const RoomInfo> roomList) override;
  void OnJoinRoom() override;
  void OnJoinRoomFailed() override;
  void OnCreateRoomFailed() override;
  void OnJoinedRoom() override;
  void OnLeftRoom() override;
  void OnDisconnected(DisconnectCause cause) override;
  std::string RoomNameText() const override;

  // The names in the cache, in its order (for tests and scripts).
  const RoomInfo* CachedRoom(std::string_view name) const;

 private:
  void ClearRoomListView();
  void AddEntry(const RoomInfo& info);
  void SetLobbyControlsUsable(bool usable);
  void SetEntriesUsable(bool usable);
  // Waiting for (or in) a room the lobby's controls and entries take no clicks, and
  // `_inRoom` says so; back in the lobby both are usable again.
  void SetWaitingForRoom(bool waiting);
  void ShowStatus(std::string_view key);
};
