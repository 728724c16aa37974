#pragma once
// A room server on a free loopback port and several clients in this process, each
// writing down what it is told. One engine runs the frames: every client is pumped
// by it unless the test takes a client off the pump (to make it vanish).

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "server/room_server.h"
#include "services/network/network_client.h"

// One client and the notifications it got, in order.
class Peer : public NetworkCallbacks {
 public:
  explicit Peer(NetworkClientOptions options) : client(std::move(options)) { client.AddCallbackTarget(this); }
  ~Peer() override { client.RemoveCallbackTarget(this); }

  void OnConnectedToMaster() override { Note("ConnectedToMaster"); }
  void OnJoinedLobby() override { Note("JoinedLobby"); }
  void OnLeftLobby() override { Note("LeftLobby"); }
  void OnRoomListUpdate(std::span<const RoomInfo> rooms) override {
    for (const auto& r : rooms) {
      lastUpdate[r.name] = r;
      if (r.removedFromList || !r.isOpen || !r.isVisible) {
        lobby.erase(r.name);
      } else {
        lobby[r.name] = r;
      }
    }
    Note("RoomListUpdate");
  }
  void OnCreatedRoom() override { Note("CreatedRoom"); }
  void OnCreateRoomFailed(int code, std::string_view) override { Note("CreateRoomFailed " + std::to_string(code)); }
  void OnJoinedRoom() override { Note("JoinedRoom"); }
  void OnJoinRoomFailed(int code, std::string_view) override { Note("JoinRoomFailed " + std::to_string(code)); }
  void OnLeftRoom() override { Note("LeftRoom"); }
  void OnDisconnected(DisconnectCause cause) override {
    Note("Disconnected " + std::string(DisconnectCauseName(cause)));
  }
  void OnPlayerEnteredRoom(const NetPlayer& p) override { Note("PlayerEntered " + std::to_string(p.actorNumber)); }
  void OnPlayerLeftRoom(const NetPlayer& p) override {
    Note("PlayerLeft " + std::to_string(p.actorNumber) + (p.isInactive ? " inactive" : ""));
  }
  void OnMasterClientSwitched(const NetPlayer& p) override { Note("MasterSwitched " + std::to_string(p.actorNumber)); }
  void OnRoomConnectionLost() override { Note("RoomConnectionLost"); }
  void OnRejoinedRoom() override { Note("RejoinedRoom"); }
  void OnPlayerPropertiesUpdate(const NetPlayer& target, const PropertyTable& changed) override {
    std::string keys;
    for (const auto& [k, v] : changed) keys += (keys.empty() ? "" : ",") + k;
    Note("Properties " + std::to_string(target.actorNumber) + " " + keys);
  }

  bool Saw(std::string_view event) const {
    for (const auto& e : events)
      if (e == event) return true;
    return false;
  }
  int Count(std::string_view event) const {
    int n = 0;
    for (const auto& e : events) n += e == event ? 1 : 0;
    return n;
  }
  int actor() const { return client.localActorNumber(); }
  const NetPlayer* Player(int actor) const {
    for (const auto& p : client.playerList())
      if (p.actorNumber == actor) return &p;
    return nullptr;
  }

  NetworkClient client;
  std::vector<std::string> events;
  std::map<std::string, RoomInfo> lobby;       // the open, visible rooms listed, like the lobby window's cache
  std::map<std::string, RoomInfo> lastUpdate;  // the newest entry heard for each name
  bool pumped = true;                          // false: the test stopped pumping it
  bool byEngine = false;                       // pumped by the engine's frame (it follows the engine's scenes)

 private:
  void Note(std::string e) { events.push_back(std::move(e)); }
};

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServer(server::ServerConfig{}); }
  void TearDown() override {
    engine_.reset();
    peers_.clear();
    if (server_) server_->StopThread();
  }

  // Replaces the server with one of this configuration on a free port.
  void StartServer(server::ServerConfig config) {
    if (server_) server_->StopThread();
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.log = [this](server::LogLevel, std::string_view line) {
      std::lock_guard lock(serverLogMutex_);
      serverLog_.emplace_back(line);
    };
    server_ = std::make_unique<server::RoomServer>(config);
    ASSERT_TRUE(server_->StartThread());
  }
  uint16_t port() const { return server_->port(); }
  bool ServerLogged(std::string_view part) {
    std::lock_guard lock(serverLogMutex_);
    for (const auto& l : serverLog_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  // The engine the clients' views live in; made on first use so a test can set the
  // build list first.
  Engine& engine() {
    if (!engine_) {
      engine_ = std::make_unique<Engine>();
      if (buildList_.empty()) buildList_ = {{"Menu", [](Scene&) {}}};
      engine_->SetBuildList(buildList_);
      engine_->StartAt(0);
    }
    return *engine_;
  }

  NetworkClientOptions Options(std::string label) {
    NetworkClientOptions o;
    o.host = "127.0.0.1";
    o.port = port();
    o.followScenes = false;
    o.label = std::move(label);
    return o;
  }

  // A peer whose client follows the engine's scenes and is pumped by its frames, as the
  // game's is. At most one per test: there is one engine.
  Peer& AddEnginePeer(std::string label) {
    NetworkClientOptions o = Options(std::move(label));
    o.followScenes = true;
    Peer& p = AddPeer(std::move(o));
    p.byEngine = true;
    engine().AddSystem(std::make_unique<NetworkPump>(p.client));
    ServiceSet services = engine().services();
    services.network = &p.client;
    engine().InstallServices(services);
    return p;
  }

  Peer& AddPeer(std::string label, std::string version = "4") {
    return AddPeer(Options(std::move(label)), std::move(version));
  }
  Peer& AddPeer(NetworkClientOptions options, std::string version = "4") {
    peers_.push_back(std::make_unique<Peer>(std::move(options)));
    Peer& p = *peers_.back();
    p.client.SetGameVersion(version);
    return p;
  }

  // One frame: every pumped client reads the network, the engine runs a frame (views
  // wake, held calls are delivered), and sends go out.
  void Frame() {
    for (auto& p : peers_)
      if (p->pumped && !p->byEngine) p->client.Pump();
    engine().Tick(0.01);
    for (auto& p : peers_)
      if (p->pumped && !p->byEngine) {
        p->client.DeliverHeld();
        p->client.Flush();
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // What the tests' views were called with, one "tag ..." line a call, in the order the
  // calls ran on their peers.
  std::vector<std::string> journal;
  std::vector<std::string> JournalOf(std::string_view tag) const {
    std::vector<std::string> out;
    for (const auto& line : journal)
      if (line.starts_with(tag)) out.push_back(line);
    return out;
  }
  // A networked object of `peer` with view `id` and a `Recorder` writing to the journal
  // under `tag`, kept across scene loads.
  template <class Recorder>
  NetworkView& RecordingView(Peer& peer, int id, std::string tag) {
    GameObject& go = GameObject::Create(tag);
    auto& view = go.AddComponent<NetworkView>();
    view.SetViewId(id);
    view.UseService(peer.client);
    go.AddComponent<Recorder>(journal, std::move(tag));
    DontDestroyOnLoad(go);
    Frame();
    return view;
  }

  // Runs frames until `done` holds or `seconds` pass.
  bool Until(const std::function<bool()>& done, double seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Frame();
      if (done()) return true;
    }
    return done();
  }
  // Frames for a while, for things that must not happen.
  void For(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) Frame();
  }

  void Connect(Peer& p) {
    ASSERT_TRUE(p.client.ConnectUsingSettings());
    ASSERT_TRUE(Until([&] { return p.client.isConnectedAndReady(); })) << p.client.options().label;
  }
  void ConnectToLobby(Peer& p) {
    Connect(p);
    ASSERT_TRUE(p.client.JoinLobby());
    ASSERT_TRUE(Until([&] { return p.client.inLobby(); }));
  }
  RoomOptions Room(int maxPlayers = 3, bool visible = true) {
    RoomOptions o;
    o.maxPlayers = maxPlayers;
    o.isVisible = visible;
    return o;
  }
  void Create(Peer& p, const std::string& name, const RoomOptions& options) {
    ASSERT_TRUE(p.client.CreateRoom(name, options));
    ASSERT_TRUE(Until([&] { return p.client.inRoom(); })) << name;
  }
  void Join(Peer& p, const std::string& name) {
    ASSERT_TRUE(p.client.JoinRoom(name));
    ASSERT_TRUE(Until([&] { return p.client.inRoom(); })) << name;
  }
  // A room of the given peers, the first one its creator; each knows every other.
  void RoomOf(std::vector<Peer*> peers, const std::string& name = "room", int maxPlayers = 3) {
    for (Peer* p : peers) Connect(*p);
    Create(*peers[0], name, Room(maxPlayers));
    for (size_t i = 1; i < peers.size(); ++i) Join(*peers[i], name);
    ASSERT_TRUE(Until([&] {
      for (Peer* p : peers)
        if (p->client.playerList().size() != peers.size()) return false;
      return true;
    }));
  }

  LogCapture log_;
  std::vector<SceneEntry> buildList_;  // the engine's, when set before its first use
  std::unique_ptr<server::RoomServer> server_;
  std::mutex serverLogMutex_;
  std::vector<std::string> serverLog_;
  std::vector<std::unique_ptr<Peer>> peers_;  // before the engine: views unregister from live clients
  std::unique_ptr<Engine> engine_;
};
