/*
 * Requests go out through the networking service, and their outcomes come back later as callbacks,
 * which are passed on to the lobby window. The callbacks arrive only while the subscription
 * started in OnEnable is running, and only the instance claimed in Awake starts one. The window is
 * looked up afresh on each use and may be absent, since this object outlives the scenes around it.
 * A request that the service refuses on the spot brings no callback, so CreateRoom and JoinRoom
 * report that failure to the window themselves.
 */
#include "online/network_manager.h"

#include "core/lobby_window_sink.h"
#include "core/preference_keys.h"
#include "platform/analytics.h"
#include "platform/format.h"
#include "platform/log.h"
#include "platform/random.h"

void NetworkManager::Awake() {
  // A second manager, such as one brought in by reloading a scene, removes itself and leaves the
  // first in place.
  if (instance) {
    Destroy(gameObject());
    return;
  }
  instance = this;
  DontDestroyOnLoad(gameObject());
}

void NetworkManager::OnEnable() {
  // A duplicate that Awake is discarding must not subscribe, or notifications would be handled
  // twice.
  if (instance.get() == this) subscription_.Start(*this);
}

void NetworkManager::OnDisable() { subscription_.Stop(*this); }

void NetworkManager::Connect() {
  // The connection is made over the next frames, so the version given right after
  // still is the one it presents.
  Net().ConnectUsingSettings();
  Net().SetGameVersion(_gameVersion);
}

void NetworkManager::CreateRoom(bool isPrivate) {
  LobbyWindowSink* window = LobbyWindowSink::Current();
  const std::string typed = window ? window->RoomNameText() : std::string();
  // Without a window the typed name is empty, so this check also guarantees that window is
  // non-null for the unchecked calls further down.
  if (typed.empty() || typed == "...") {
    if (window) window->OnCreateRoomFailed();
    return;
  }
  // The window enters its joining state before the request is made, so a refusal below has to
  // bring it back out with OnCreateRoomFailed.
  window->OnJoinRoom();

  const int imposters = ReadPref(keys::kImposterCount, 1);
  const int mapDisabled = ReadPref(keys::kOnlineMapDisabled, 0);
  const int dark = ReadPref(keys::kDisableLighting, 0);
  RoomOptions options;
  options.maxPlayers = wire::kMaxPlayers;
  options.isVisible = !isPrivate;
  options.isOpen = true;
  // Values travel as decimal text, not integers: with no preferences stored, the defaults give
  // "1", "0" and "0".
  options.customRoomProperties = {
      {std::string(wire::kRoomImp), std::to_string(imposters)},
      {std::string(wire::kRoomMap), std::to_string(mapDisabled)},
      {std::string(wire::kRoomDark), std::to_string(dark)},
  };
  for (std::string_view key : wire::kLobbyListedKeys) options.customRoomPropertiesForLobby.emplace_back(key);
  // The room gets the lower-cased name, so "Room1" is created as "room1", while analytics below
  // records the text as typed.
  if (!Net().CreateRoom(wire::RoomNameFromTyped(typed), options)) {
    // Refused before it left (not a name the server takes, or not connected): no
    // answer will come, so the lobby must not wait for one.
    window->OnCreateRoomFailed();
    return;
  }

  // Reaching this point means the request was sent, not that the room exists; the server can still
  // answer with OnCreateRoomFailed.
  Analytics().CustomEvent("OnlineCreateRoom", {
                                                  {"RoomName", typed},
                                                  {"IsPrivate", isPrivate},
                                                  {"PlayerNickname", std::string(Net().nickName())},
                                                  {"ImposterCount", int32_t{imposters}},
                                                  {"OnlineMapDisabled", int32_t{mapDisabled}},
                                                  {"Version", _gameVersion},
                                              });
}

void NetworkManager::JoinRoom(const RoomInfo& roomInfo) {
  const bool sent = Net().JoinRoom(roomInfo.name);
  LobbyWindowSink* window = LobbyWindowSink::Current();
  // The window hears of the attempt even when it was not sent, so a failure always follows a
  // start.
  if (window) window->OnJoinRoom();
  if (!sent) {
    if (window) window->OnJoinRoomFailed();
    return;
  }
  Log::Info("Join to room: " + roomInfo.name);
  Analytics().CustomEvent("OnlineJoinRoom", {
                                                {"RoomName", roomInfo.name},
                                                {"IsPrivate", !roomInfo.isVisible},
                                                {"PlayerNickname", std::string(Net().nickName())},
                                                {"ImposterCount", int32_t{ReadPref(keys::kImposterCount, 1)}},
                                                {"OnlineMapDisabled", int32_t{ReadPref(keys::kOnlineMapDisabled, 0)}},
                                            });
}

void NetworkManager::ChangeScene(std::string_view sceneName) { Net().LoadLevel(sceneName); }

std::string NetworkManager::CurrentRoomText() {
  const RoomState* room = Net().currentRoom();
  return room ? room->ToString() : std::string("(no room)");
}

void NetworkManager::OnConnectedToMaster() {
  if (LobbyWindowSink* window = LobbyWindowSink::Current()) window->OnConnectedToMaster();
  // Switched on once connected, ahead of any room, because ChangeScene relies on it to bring the
  // other peers along.
  Net().SetAutomaticallySyncScene(true);
  Log::Info("Connected To Master");
}

void NetworkManager::OnJoinedLobby() {
  Log::Info("Lobby joined. Region: " + std::string(Net().cloudRegion()));
  std::string nickname;
  if (HasPref(keys::kOnlineNickname)) nickname = ReadPref(keys::kOnlineNickname, "");
  // A missing preference and a stored empty one both end here. The number is padded to four
  // digits, so 7 gives "Player0007", and saving it keeps the same name for the next session.
  if (nickname.empty()) {
    nickname = Format("Player{0:04}", Random::Range(0, 1000));
    WritePref(keys::kOnlineNickname, nickname);
  }
  Net().SetNickName(nickname);
  // The window is told last, so the nickname is already set when its handler runs.
  if (LobbyWindowSink* window = LobbyWindowSink::Current()) window->OnJoinedLobby();
}

void NetworkManager::OnLeftLobby() {
  if (LobbyWindowSink* window = LobbyWindowSink::Current()) window->OnLeftLobby();
  Log::Info("Left lobby");
}

void NetworkManager::OnRoomListUpdate(std::span<const RoomInfo> roomList) {
  if (LobbyWindowSink* window = LobbyWindowSink::Current()) window->OnRoomListUpdate(roomList);
}

void NetworkManager::OnCreatedRoom() { Log::Info(Format("Room created: {0}", CurrentRoomText())); }

void NetworkManager::OnCreateRoomFailed(int, std::string_view) {
  // The server's code and message are dropped here; the window gets the same call as for a refusal
  // inside CreateRoom.
  if (LobbyWindowSink* window = LobbyWindowSink::Current()) window->OnCreateRoomFailed();
}

void NetworkManager::OnJoinedRoom() {
  if (LobbyWindowSink* window = LobbyWindowSink::Current()) window->OnJoinedRoom();
  Log::Info(Format("Joined to room: {0}", CurrentRoomText()));
}

void NetworkManager::OnJoinRoomFailed(int code, std::string_view message) {
  if (LobbyWindowSink* window = LobbyWindowSink::Current()) window->OnJoinRoomFailed();
  Log::Info(Format("Joined to room failed: {0}, code {1}", message, code));
}

void NetworkManager::OnLeftRoom() {
  if (LobbyWindowSink* window = LobbyWindowSink::Current()) window->OnLeftRoom();
  Log::Info("Left room");
}

void NetworkManager::OnDisconnected(DisconnectCause cause) {
  // Nothing reconnects from here; the cause is only handed to the window, and a new attempt needs
  // another call to Connect.
  if (LobbyWindowSink* window = LobbyWindowSink::Current()) window->OnDisconnected(cause);
}
