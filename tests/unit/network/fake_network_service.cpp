/*
 * Stands in for the network service in tests: requests are recorded rather than sent, and nothing
 * here answers them. A test plays the server itself, moving the state with EnterRoom and
 * LeaveRoomNow and delivering callbacks through Fire, since neither state change tells the targets
 * anything. The local player lives both in local_ and, while in a room, as an entry of players_,
 * so changes to it must keep the two in step.
 */
#include "tests/unit/network/fake_network_service.h"

#include <algorithm>

#include "services/network/network_access.h"

// Builds the roster from the actor numbers: local actor 2, master 1 and actors {1, 2} give a
// master named "Player1" and a local player with its own nickname. If localActor is not among the
// actors, no entry is local and localPlayer() falls back to local_.
void FakeNetworkService::EnterRoom(std::string name, int localActor, int masterActor, std::vector<int> actors) {
  state_ = ClientState::InRoom;
  connected = true;
  room_ = RoomState{};
  room_.name = std::move(name);
  room_.maxPlayers = 3;
  room_.playerCount = static_cast<int>(actors.size());
  local_.actorNumber = localActor;
  local_.isMasterClient = localActor == masterActor;
  players_.clear();
  for (int a : actors) {
    NetPlayer p;
    p.actorNumber = a;
    p.nickName = a == localActor ? local_.nickName : "Player" + std::to_string(a);
    p.isLocal = a == localActor;
    p.isMasterClient = a == masterActor;
    players_.push_back(p);
  }
}

// Replaces the actor's whole table instead of merging into it; an actor not in the roster changes
// nothing.
void FakeNetworkService::SetPlayerProperties(int actor, PropertyTable properties) {
  for (NetPlayer& p : players_)
    if (p.actorNumber == actor) p.customProperties = std::move(properties);
}

void FakeNetworkService::LeaveRoomNow() {
  state_ = ClientState::ConnectedToMaster;
  players_.clear();
  local_.actorNumber = 0;
}

void FakeNetworkService::Fire(const std::function<void(NetworkCallbacks&)>& tell) {
  // Iterates over a copy because a callback may add or remove targets. The check against the live
  // list skips one removed earlier in the same round, and one added meanwhile waits for the next
  // Fire.
  const auto targets = targets_;
  for (NetworkCallbacks* t : targets)
    if (std::find(targets_.begin(), targets_.end(), t) != targets_.end()) tell(*t);
}

bool FakeNetworkService::ConnectUsingSettings() {
  Note("ConnectUsingSettings");
  state_ = ClientState::Connecting;
  return true;
}

void FakeNetworkService::SetGameVersion(std::string_view version) {
  gameVersion_ = std::string(version);
  Note("SetGameVersion:" + gameVersion_);
}

bool FakeNetworkService::JoinLobby() {
  Note("JoinLobby");
  return true;
}

bool FakeNetworkService::LeaveLobby() {
  Note("LeaveLobby");
  return true;
}

bool FakeNetworkService::CreateRoom(std::string_view name, const RoomOptions& options) {
  Note("CreateRoom:" + std::string(name));
  creates.push_back({std::string(name), options});
  return true;
}

bool FakeNetworkService::JoinRoom(std::string_view name) {
  Note("JoinRoom:" + std::string(name));
  joins.emplace_back(name);
  return true;
}

bool FakeNetworkService::LeaveRoom(bool becomeInactive) {
  Note(becomeInactive ? "LeaveRoom:inactive" : "LeaveRoom");
  // The state stays as it is, so the room is only left once the test calls LeaveRoomNow.
  return inRoom();
}

// The reference may point into players_, so it does not survive the next EnterRoom or
// LeaveRoomNow.
const NetPlayer& FakeNetworkService::localPlayer() const {
  for (const auto& p : players_)
    if (p.isLocal) return p;
  return local_;
}

void FakeNetworkService::SetNickName(std::string_view name) {
  local_.nickName = std::string(name);
  for (auto& p : players_)
    if (p.isLocal) p.nickName = local_.nickName;
  Note("SetNickName:" + local_.nickName);
}

const NetPlayer* FakeNetworkService::masterClient() const {
  for (const auto& p : players_)
    if (p.isMasterClient) return &p;
  return nullptr;
}

bool FakeNetworkService::isMasterClient() const { return inRoom() && local_.isMasterClient; }

// Only records the changes; the roster's customProperties stay untouched until SetPlayerProperties
// is called.
void FakeNetworkService::SetLocalPlayerProperties(const PropertyTable& changes) { propertyUpdates.push_back(changes); }

void FakeNetworkService::SetAutomaticallySyncScene(bool on) {
  syncScene_ = on;
  Note(on ? "SetAutomaticallySyncScene:true" : "SetAutomaticallySyncScene:false");
}

void FakeNetworkService::RegisterTemplate(std::string name, NetworkTemplate) { Note("RegisterTemplate:" + name); }

GameObject* FakeNetworkService::Instantiate(std::string_view templateName, Vec3 position, Quat rotation) {
  spawns.push_back({std::string(templateName), position, rotation});
  // Callers always get null here, so the spawn can be checked only through the recorded entry.
  return nullptr;
}

void FakeNetworkService::AddCallbackTarget(NetworkCallbacks* target) {
  // A target added twice is kept once, so one Fire tells it once.
  if (std::find(targets_.begin(), targets_.end(), target) == targets_.end()) targets_.push_back(target);
}

void FakeNetworkService::RemoveCallbackTarget(NetworkCallbacks* target) { std::erase(targets_, target); }

size_t FakeNetworkService::callbackTargetCount() const { return targets_.size(); }

void FakeNetworkService::SendRpc(NetworkView& view, std::string_view method, RpcTarget target, int toActor,
                                 std::vector<NetArg> args) {
  rpcs.push_back({view.viewId(), std::string(method), target, toActor, std::move(args)});
}

void FakeNetworkService::SendPose(NetworkView&, Vec3, Quat) { ++posesSent; }

void FakeNetworkService::RegisterView(NetworkView& view) {
  views.push_back(&view);
  NetworkServiceAccess::MarkRegistered(view, true);
}

void FakeNetworkService::UnregisterView(NetworkView& view) {
  // Removes every entry for this view, even if it was registered more than once.
  std::erase(views, &view);
  NetworkServiceAccess::MarkRegistered(view, false);
}

void FakeNetworkService::Note(std::string call) {
  // The journal entry is built first, because the next line moves the text away.
  if (journal) journal->push_back("net:" + call);
  calls.push_back(std::move(call));
}
