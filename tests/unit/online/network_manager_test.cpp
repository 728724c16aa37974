// NetworkManager: one instance across loads, connecting with the version, the
// nickname step, creating and joining rooms with their options and analytics, and the
// forwarding of every notification to the lobby window (or to no one).

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/lobby_window_sink.h"
#include "core/preference_keys.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "online/network_manager.h"
#include "platform/random.h"
#include "tests/fixtures/service_doubles.h"
#include "tests/unit/network/fake_network_service.h"

namespace {

using Journal = std::vector<std::string>;

// Stands in for the lobby window: writes down what it is told.
class FakeLobbyWindow : public Component, public LobbyWindowSink {
 public:
  explicit FakeLobbyWindow(Journal& journal) : journal_(journal) {}
  // Registering here makes this object the current lobby window sink, so a test that never opens a
  // window runs the manager with no one to tell.
  void Awake() override { LobbyWindowSink::Register(*this, *this); }

  void OnConnectedToMaster() override { journal_.push_back("window:OnConnectedToMaster"); }
  void OnJoinedLobby() override { journal_.push_back("window:OnJoinedLobby"); }
  void OnLeftLobby() override { journal_.push_back("window:OnLeftLobby"); }
  void OnRoomListUpdate(std::span<const RoomInfo> list) override {
    journal_.push_back("window:OnRoomListUpdate " + std::to_string(list.size()));
  }
  void OnJoinRoom() override { journal_.push_back("window:OnJoinRoom"); }
  void OnJoinRoomFailed() override { journal_.push_back("window:OnJoinRoomFailed"); }
  void OnCreateRoomFailed() override { journal_.push_back("window:OnCreateRoomFailed"); }
  void OnJoinedRoom() override { journal_.push_back("window:OnJoinedRoom"); }
  void OnLeftRoom() override { journal_.push_back("window:OnLeftRoom"); }
  void OnDisconnected(DisconnectCause cause) override {
    journal_.push_back("window:OnDisconnected " + std::string(DisconnectCauseName(cause)));
  }
  // The one call through which the window answers instead of recording: the manager's CreateRoom
  // takes the room name from this text.
  std::string RoomNameText() const override { return roomName; }

  std::string roomName;

 private:
  // Refers to the fixture's list, which the fake service also writes to. One shared list is what
  // lets a test assert whether the window or the service was reached first.
  Journal& journal_;
};

// Runs one NetworkManager on a real engine with in-memory services. Tests drive it either by
// calling its methods or by firing callbacks through the fake service, then compare the journal,
// the recorded calls, the analytics events and the log.
class NetworkManagerTest : public ::testing::Test {
 protected:
  // The order matters: services are installed before the engine starts, and the manager is added
  // once a scene is running. The closing tick lets it finish starting, so each test body begins
  // with its callbacks already registered.
  void SetUp() override {
    ServiceSet services;
    services.prefs = &prefs;
    services.analytics = &analytics;
    services.network = &net;
    engine.InstallServices(services);
    net.journal = &journal;
    // Both scenes are empty. The second exists so that a test can load another level and see what
    // survives.
    engine.SetBuildList({{"Menu", [](Scene&) {}}, {"OnlineGame", [](Scene&) {}}});
    engine.StartAt(0);
    engine.Tick(0.02);
    GameObject& go = GameObject::Create("NetworkManager");
    manager = &go.AddComponent<NetworkManager>();
    engine.Tick(0.02);
  }

  // The name is set after the component is added but before the tick. The returned reference is
  // good until the window's game object is destroyed.
  FakeLobbyWindow& OpenWindow(std::string roomName = "") {
    auto& w = GameObject::Create("OnlineWindow").AddComponent<FakeLobbyWindow>(journal);
    w.roomName = std::move(roomName);
    engine.Tick(0.02);
    return w;
  }

  LogCapture log;
  MemoryPreferenceStore prefs;
  FakeAnalytics analytics;
  FakeNetworkService net;
  // Declared after the service doubles and so destroyed before them, because the engine holds
  // plain pointers to them.
  Engine engine;
  NetworkManager* manager = nullptr;
  Journal journal;
};

TEST_F(NetworkManagerTest, OneManagerListensAndSurvivesSceneLoads) {
  EXPECT_EQ(NetworkManager::instance.get(), manager);
  EXPECT_EQ(net.callbackTargetCount(), 1u);

  // The load has to leave the first manager alive, otherwise the duplicate added below would
  // simply take its place and the pointer comparison would fail.
  SceneManager::LoadScene("OnlineGame");
  engine.Tick(0.02);
  GameObject::Create("NetworkManager").AddComponent<NetworkManager>();  // a scene that brings a second one
  engine.Tick(0.02);
  engine.Tick(0.02);
  EXPECT_EQ(NetworkManager::instance.get(), manager) << "the first one stays";
  EXPECT_EQ(FindObjectsOfType<NetworkManager>().size(), 1u);
  EXPECT_EQ(net.callbackTargetCount(), 1u);

  // Destroying the surviving manager must clear the instance and drop its callback registration. A
  // target left behind would have the service calling into a dead object.
  Destroy(manager->gameObject());
  engine.Tick(0.02);
  EXPECT_FALSE(NetworkManager::instance);
  EXPECT_EQ(net.callbackTargetCount(), 0u);
}

TEST_F(NetworkManagerTest, ConnectsAndThenGivesTheMatchmakingVersion) {
  manager->Connect();
  // The whole list is compared, so the order is fixed: connect first, then set the version. It
  // also shows that starting up made no recorded service call.
  EXPECT_EQ(net.calls, (std::vector<std::string>{"ConnectUsingSettings", "SetGameVersion:4"}));
  EXPECT_EQ(manager->GetVersion(), "4");
  EXPECT_EQ(net.gameVersion(), "4");
}

TEST_F(NetworkManagerTest, ConnectedToMasterTellsTheWindowAndSwitchesSceneSyncOn) {
  OpenWindow();
  net.Fire([](NetworkCallbacks& t) { t.OnConnectedToMaster(); });
  EXPECT_EQ(journal, (Journal{"window:OnConnectedToMaster", "net:SetAutomaticallySyncScene:true"}));
  EXPECT_TRUE(log.Contains("Connected To Master"));
}

TEST_F(NetworkManagerTest, TheLobbyGivesThePlayerANickname) {
  struct Case {
    const char* label;
    bool stored;
    std::string value;
    bool generated;
  };
  // An empty stored name counts as no name: the first two rows must generate one, and the third
  // must keep what is stored.
  const std::vector<Case> cases = {
      {"first start", false, "", true},
      {"stored but empty", true, "", true},
      {"stored name", true, "Ann", false},
  };
  OpenWindow();
  Random::InitState(7);
  for (const auto& c : cases) {
    prefs.Clear();
    journal.clear();
    net.calls.clear();
    if (c.stored) prefs.SetString("OnlineNickname", c.value);
    // One callback drives the whole nickname step. The name is read back from the service and must
    // match the preference, and the journal shows it was set before the window heard of the lobby.
    net.Fire([](NetworkCallbacks& t) { t.OnJoinedLobby(); });
    const std::string name(net.nickName());
    if (c.generated) {
      EXPECT_TRUE(std::regex_match(name, std::regex("Player0[0-9]{3}"))) << c.label << ": " << name;
    } else {
      EXPECT_EQ(name, c.value) << c.label;
    }
    EXPECT_EQ(prefs.GetString("OnlineNickname"), name) << c.label;
    EXPECT_EQ(journal, (Journal{"net:SetNickName:" + name, "window:OnJoinedLobby"})) << c.label;
  }
  EXPECT_TRUE(log.Contains("Lobby joined. Region: eu"));
}

TEST_F(NetworkManagerTest, AnEmptyOrPlaceholderRoomNameNeverReachesTheService) {
  for (const char* name : {"", "..."}) {
    auto& w = OpenWindow(name);
    journal.clear();
    manager->CreateRoom(false);
    EXPECT_EQ(journal, Journal{"window:OnCreateRoomFailed"}) << name;
    // The window goes away before the next name is tried, so each pass has a single window, and
    // the call after the loop has none.
    Destroy(w.gameObject());
    engine.Tick(0.02);
  }
  manager->CreateRoom(false);  // and with no lobby window at all
  EXPECT_TRUE(net.creates.empty());
  EXPECT_EQ(analytics.events.size(), 0u);
}

TEST_F(NetworkManagerTest, CreatesTheRoomLoweredWithTheMatchOptions) {
  OpenWindow("AbC");
  net.SetNickName("Ann");
  // Setting the nickname writes to the journal too, so it is cleared to leave just what CreateRoom
  // causes.
  journal.clear();
  manager->CreateRoom(true);
  // The window hears of the attempt before the service is asked. Joining a listed room goes the
  // other way round.
  EXPECT_EQ(journal, (Journal{"window:OnJoinRoom", "net:CreateRoom:abc"}));

  ASSERT_EQ(net.creates.size(), 1u);
  const RoomOptions& o = net.creates[0].options;
  EXPECT_EQ(o.maxPlayers, 3);
  // A private room is hidden from the list but stays open, so players can still enter it.
  EXPECT_FALSE(o.isVisible);
  EXPECT_TRUE(o.isOpen);
  EXPECT_EQ(o.customRoomProperties,
            (PropertyTable{{"Imp", std::string("1")}, {"Map", std::string("0")}, {"Dark", std::string("0")}}));
  EXPECT_EQ(o.customRoomPropertiesForLobby, (std::vector<std::string>{"Imp", "Map", "Dark"}));

  ASSERT_EQ(analytics.events.size(), 1u);
  EXPECT_EQ(analytics.events[0].name, "OnlineCreateRoom");
  // Analytics gets the name as typed, "AbC", while the service gets "abc". The same settings are
  // integers here and text in the room properties.
  EXPECT_EQ(analytics.events[0].params, (AnalyticsParams{{"RoomName", std::string("AbC")},
                                                         {"IsPrivate", true},
                                                         {"PlayerNickname", std::string("Ann")},
                                                         {"ImposterCount", int32_t{1}},
                                                         {"OnlineMapDisabled", int32_t{0}},
                                                         {"Version", std::string("4")}}));
}

TEST_F(NetworkManagerTest, TheStoredMatchOptionsBecomeTextRoomProperties) {
  prefs.SetInt("ImposterCount", 2);
  prefs.SetInt("OnlineMapDisabled", 1);
  prefs.SetInt("DisableLighting", 1);
  // Lowering must work beyond ASCII: the bytes d0 9a become d0 ba and d0 94 become d0 b4, while
  // the middle letter, the space and the digit stay as they are.
  OpenWindow("\xd0\x9a\xd0\xbe\xd0\x94 7");  // "КоД 7"
  manager->CreateRoom(false);
  ASSERT_EQ(net.creates.size(), 1u);
  EXPECT_EQ(net.creates[0].name, "\xd0\xba\xd0\xbe\xd0\xb4 7");
  EXPECT_TRUE(net.creates[0].options.isVisible);
  EXPECT_EQ(net.creates[0].options.customRoomProperties,
            (PropertyTable{{"Imp", std::string("2")}, {"Map", std::string("1")}, {"Dark", std::string("1")}}));
  const auto& params = analytics.events.at(0).params;
  // Positions 3 and 4 are ImposterCount and OnlineMapDisabled, so reordering the event's
  // parameters breaks these checks. The lighting setting is not among them.
  EXPECT_EQ(params[3].second, AnalyticsValue(int32_t{2}));
  EXPECT_EQ(params[4].second, AnalyticsValue(int32_t{1}));
}

TEST_F(NetworkManagerTest, JoiningAListedRoom) {
  OpenWindow();
  net.SetNickName("Bob");
  // The room below carries no properties, so the 3 in the analytics event comes from this player's
  // own preference.
  prefs.SetInt("ImposterCount", 3);
  journal.clear();
  RoomInfo room;
  room.name = "4821";
  room.isVisible = true;
  manager->JoinRoom(room);
  EXPECT_EQ(journal, (Journal{"net:JoinRoom:4821", "window:OnJoinRoom"}));
  EXPECT_TRUE(log.Contains("Join to room: 4821"));
  ASSERT_EQ(analytics.events.size(), 1u);
  EXPECT_EQ(analytics.events[0].name, "OnlineJoinRoom");
  EXPECT_EQ(analytics.events[0].params, (AnalyticsParams{{"RoomName", std::string("4821")},
                                                         {"IsPrivate", false},
                                                         {"PlayerNickname", std::string("Bob")},
                                                         {"ImposterCount", int32_t{3}},
                                                         {"OnlineMapDisabled", int32_t{0}}}));
}

TEST_F(NetworkManagerTest, EveryNotificationReachesTheWindowAndTheLog) {
  // The log lines for created and joined rooms describe the current room, so there has to be one;
  // its single player gives the "1/3 players" text.
  net.EnterRoom("abc", 1, 1, {1});
  struct Case {
    std::function<void(NetworkCallbacks&)> fire;
    std::string window;   // empty: the window is not told
    std::string logLine;  // empty: nothing logged
  };
  const std::vector<RoomInfo> rooms(2);
  const std::vector<Case> cases = {
      {[](NetworkCallbacks& t) { t.OnLeftLobby(); }, "window:OnLeftLobby", "Left lobby"},
      {[&](NetworkCallbacks& t) { t.OnRoomListUpdate(rooms); }, "window:OnRoomListUpdate 2", ""},
      {[](NetworkCallbacks& t) { t.OnCreatedRoom(); }, "", "Room created: Room: 'abc' visible,open 1/3 players."},
      {[](NetworkCallbacks& t) { t.OnCreateRoomFailed(32766, "exists"); }, "window:OnCreateRoomFailed", ""},
      {[](NetworkCallbacks& t) { t.OnJoinedRoom(); }, "window:OnJoinedRoom", "Joined to room: Room: 'abc'"},
      {[](NetworkCallbacks& t) { t.OnJoinRoomFailed(32765, "Game full"); }, "window:OnJoinRoomFailed",
       "Joined to room failed: Game full, code 32765"},
      {[](NetworkCallbacks& t) { t.OnLeftRoom(); }, "window:OnLeftRoom", "Left room"},
      {[](NetworkCallbacks& t) { t.OnDisconnected(DisconnectCause::MaxCcuReached); },
       "window:OnDisconnected MaxCcuReached", ""},
      {[](NetworkCallbacks& t) { t.OnPlayerEnteredRoom(NetPlayer{}); }, "", ""},
  };
  // The same notifications run twice. Without a window the journal must stay empty, yet the log
  // lines must still appear.
  for (bool withWindow : {true, false}) {
    FakeLobbyWindow* w = withWindow ? &OpenWindow() : nullptr;
    for (const auto& c : cases) {
      journal.clear();
      log.Clear();
      net.Fire(c.fire);
      EXPECT_EQ(journal, withWindow && !c.window.empty() ? Journal{c.window} : Journal{}) << c.window;
      if (!c.logLine.empty()) {
        EXPECT_TRUE(log.Contains(c.logLine)) << c.logLine;
      } else {
        // An empty expected line is a strict check: the notification must log nothing at all.
        EXPECT_EQ(log.records().size(), 0u) << c.window;
      }
    }
    if (w) {
      Destroy(w->gameObject());
      engine.Tick(0.02);
      // A destroyed window must no longer be the current sink, or the windowless pass would
      // forward to a dead object.
      EXPECT_EQ(LobbyWindowSink::Current(), nullptr);
    }
  }
}

TEST_F(NetworkManagerTest, ChangeSceneLoadsForTheRoom) {
  manager->ChangeScene("OnlineGame");
  // The scene change goes through the network service's own level load, which is why it shows up
  // among the service calls.
  EXPECT_EQ(net.calls, std::vector<std::string>{"LoadLevel:OnlineGame"});
}

}  // namespace
