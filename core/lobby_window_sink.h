#pragma once
// The seam between NetworkManager and the lobby window: the manager forwards every
// connection, lobby and room notification through this interface, and reads the
// create page's room name from it. It sits in the core so the menus below online play
// find the same registration (core/lobby_window_control.h). The lobby window implements it and registers
// itself when it becomes the live window; the registration ends when the component
// that made it is destroyed, so "no lobby window" needs no clean-up code.

#include <span>
#include <string>

#include "platform/network.h"
#include "platform/scene.h"

class LobbyWindowSink {
 public:
  virtual ~LobbyWindowSink() = default;

  virtual void OnConnectedToMaster() = 0;
  virtual void OnJoinedLobby() = 0;
  virtual void OnLeftLobby() = 0;
  virtual void OnRoomListUpdate(std::span<const RoomInfo> roomList) = 0;
  // A create or list join was asked for: lock the lobby's controls.
  virtual void OnJoinRoom() = 0;
  virtual void OnJoinRoomFailed() = 0;
  virtual void OnCreateRoomFailed() = 0;
  virtual void OnJoinedRoom() = 0;
  virtual void OnLeftRoom() = 0;
  virtual void OnDisconnected(DisconnectCause cause) = 0;
  // The text of the create page's room-name field.
  virtual std::string RoomNameText() const = 0;

  // The live lobby window, or null when there is none.
  static LobbyWindowSink* Current();
  // `owner` is the component that is the window; the registration lives as long as it.
  static void Register(Component& owner, LobbyWindowSink& sink);
  // Ends the registration when `sink` is the registered one.
  static void Unregister(const LobbyWindowSink& sink);

 private:
  static inline Ref<Component> owner_;
  static inline LobbyWindowSink* sink_ = nullptr;
};
