#pragma once
// The one component that talks to the networking service about connections, the lobby
// and rooms: it connects with the matchmaking version, names the player when the lobby
// is joined, creates rooms with the match options as room properties, joins listed
// rooms, reports both to analytics, and forwards every connection, lobby and room
// notification to the lobby window (when there is one). Its object survives scene
// loads, so the one manager serves the menu and the online level alike.

#include <span>
#include <string>
#include <string_view>

#include "online/network_vocabulary.h"
#include "platform/network.h"
#include "platform/scene.h"

class NetworkManager : public Component, public NetworkCallbacks {
 public:
  static inline Ref<NetworkManager> instance;

  std::string _gameVersion{wire::kGameVersion};

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  void Connect();
  // Creates a room named after the lobby window's room-name field.
  void CreateRoom(bool isPrivate);
  void JoinRoom(const RoomInfo& roomInfo);
  std::string GetVersion() const { return _gameVersion; }
  // Loads the scene for the whole room (scene synchronisation makes every peer follow).
  void ChangeScene(std::string_view sceneName);

  void OnConnectedToMaster() override;
  void OnJoinedLobby() override;
  void OnLeftLobby() override;
  void OnRoomListUpdate(std::span<const RoomInfo> roomList) override;
  void OnCreatedRoom() override;
  void OnCreateRoomFailed(int code, std::string_view message) override;
  void OnJoinedRoom() override;
  void OnJoinRoomFailed(int code, std::string_view message) override;
  void OnLeftRoom() override;
  void OnDisconnected(DisconnectCause cause) override;

 private:
  // The text form of the current room for the log lines.
  static std::string CurrentRoomText();
  NetworkSubscription subscription_;
};
