#pragma once
// A room before its match: `OnlineRoom`, one entry of the lobby's room list (name,
// options and fill; pressing it joins); `OnlineRoomWindow`, the players of the joined
// room, the fill and the master's start button; `PlayerListItem`, one row of that list
// with its kick button; and `OnlineRoomService`, which carries the kick.

#include <functional>
#include <string>
#include <vector>

#include "platform/network.h"
#include "platform/scene.h"
#include "platform/ui.h"

class PlayerListItem;
using PlayerListItemTemplate = std::function<PlayerListItem&(Transform& parent)>;

class OnlineRoom final : public Component {
 public:
  Ref<Text> RoomName;
  Ref<::Button> Button;
  RoomInfo _roomInfo;

  void Start() override;
  void Initialize(const RoomInfo& roomInfo);
  void OnClick();
  // The entry's text for a room description (translated).
  static std::string EntryText(const RoomInfo& roomInfo);
};

class OnlineRoomWindow final : public Component, public NetworkCallbacks {
 public:
  Ref<::Button> StartButton;
  Ref<Text> RoomName;
  Ref<Transform> PlayerListContent;
  PlayerListItemTemplate PlayerListItem;
  Ref<Text> PlayersCountText;
  std::vector<Ref<::PlayerListItem>> _players;

  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

  void OnJoinedRoom();
  void OnClick();

  void OnPlayerEnteredRoom(const NetPlayer& player) override;
  void OnPlayerLeftRoom(const NetPlayer& player) override;
  void OnMasterClientSwitched(const NetPlayer& newMaster) override;
  void OnLeftRoom() override;

  // "Players: 2/3", translated.
  static std::string FillText();

 private:
  void AddRow(const NetPlayer& player);
  void RefreshRows(int leftActor);
  void SetStartUsable(bool usable);
  NetworkSubscription subscription_;
};

class PlayerListItem final : public Component, public NetworkCallbacks {
 public:
  Ref<::Text> Text;
  NetPlayer Player;
  Ref<Button> KickButton;

  void OnEnable() override;
  void OnDisable() override;
  void Initialize(const NetPlayer& player);
  void OnKick();

  void OnPlayerLeftRoom(const NetPlayer& player) override;
  void OnLeftRoom() override;

 private:
  NetworkSubscription subscription_;
  bool bound_ = false;
};

class OnlineRoomService final : public Component {
 public:
  static inline Ref<OnlineRoomService> instance;
  Ref<NetworkView> PV;

  void Awake() override;
  void SendKickPlayer(const NetPlayer& player);
  // "KickPlayer" on the kicked peer: obeyed only when the server-stamped sender is the
  // room's current master.
  void KickPlayer(const RpcInfo& info);
};
