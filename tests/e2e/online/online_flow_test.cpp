// Four games and one room server, each its own process on loopback, driven by scripts:
// the lobby, a private room with options, a refused fourth player, the kick and the
// rejoin, a forged kick, and the master's start that takes every peer of the room into
// the online level. The games meet on files they touch and wait for ("touch",
// "wait_file"); each judges what it sees with "expect" on its own "online" state.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_game.h"

// POSIX leaves this declaration to the program. The server is spawned with it, so it inherits the
// test's environment.
extern char** environ;

namespace {

using nlohmann::json;

// A spooker-server of this test's own on a free port: the games on this machine that
// other tests run cannot meet these.
class ServerProcess {
 public:
  // Port 0 lets the system pick a free port, which Port() then reads from the log. A fixed port is
  // for starting a second server where the first one was, and a different name keeps the two logs
  // apart.
  explicit ServerProcess(const std::string& dir, int port = 0, const std::string& name = "server") {
    log_ = dir + "/" + name + ".txt";
    const std::string exe = std::string(SPOOKER_BINARY_DIR) + "/server/spooker-server";
    std::vector<std::string> args{exe, "--port", std::to_string(port), "--log-level", "info"};
    // The pointers lead into the strings of args, which must neither change nor go away before the
    // spawn. The closing null marks the end of the list for the new process.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order counts: standard output is opened on the log first, then standard error is made a
    // copy of it, so both end up in the one file.
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A failed spawn leaves pid_ at 0. Stop then does nothing, and Port finds no line in the log
    // and returns 0, which the tests check.
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ServerProcess() { Stop(); }
  // Asks the server to end and waits until it has, so its port is free for a successor and no
  // zombie stays behind. Clearing pid_ makes a second call harmless, which the destructor relies
  // on after an explicit Stop.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  // The port it says it listens on, once it has said so (up to 10 s).
  int Port() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      // The whole log is read again on each round, because the server is still writing it.
      std::ifstream in(log_);
      std::stringstream text;
      text << in.rdbuf();
      const std::string s = text.str();
      const std::string mark = "listening on 127.0.0.1:";
      if (const size_t at = s.find(mark); at != std::string::npos) return std::atoi(s.c_str() + at + mark.size());
      std::this_thread::yield();
    }
    // 0 is never a port one can connect to, so it stands for a server that did not report in time.
    return 0;
  }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string log_;
  pid_t pid_ = 0;
};

// Defined before the two paths built from it: within one source file, globals are initialised from
// top to bottom.
const std::string P = "Canvas/GameModeWindow/Panel";
const std::string kMain = P + "/Online/Window";
const std::string kCreate = P + "/Online/CreateServerPage";

// The common opening of every peer: consent, menu, multiplayer, lobby and nickname. It ends in a
// comma, so more steps must follow. The nickname goes into the JSON text as it is and must need no
// escaping.
std::string Prefix(const std::string& nickname) {
  return R"js(
  {"expect_log": "SCENE: loaded 'Loading'"},
  {"click": "ConsentCanvas/ConsentWindow/Panel/AgreeButton"},
  {"expect_log": "SCENE: loaded 'Menu'", "timeout": 30},
  {"expect": "house_ad.initialized", "equals": true, "timeout": 30},
  {"click": "Canvas/UI/StartButton"},
  {"click": ")js" +
         P + R"js(/MultiplayerButton"},
  {"expect": "online.page", "equals": "main", "timeout": 60},
  {"expect": "online.inLobby", "equals": true, "timeout": 60},
  {"type": ")js" +
         nickname + R"js(", "into": ")js" + kMain + R"js(/NicknameCard/OnlineNicknameField", "replace": true},
  {"expect": "online.nickname", "equals": ")js" +
         nickname + R"js("},
)js";
}

// Replaces every "@name" with the path of the meeting file `name`.
std::string Files(std::string script, const std::string& dir) {
  // Each round replaces the first "@" left and then searches from the start again, so the loop
  // ends only because the directory's path holds no "@" itself.
  for (size_t at; (at = script.find('@')) != std::string::npos;) {
    // The name runs over letters, digits and underscores. In "@a_room" with its opening quote at
    // 0, at is 1 and end stops at the closing quote, 8, so the name is the 8 - 1 - 1 = 6
    // characters a_room.
    size_t end = at + 1;
    while (end < script.size() && (std::isalnum(static_cast<unsigned char>(script[end])) || script[end] == '_')) ++end;
    script.replace(at, end - at, dir + "/" + script.substr(at + 1, end - at - 1));
  }
  return script;
}

// Opens the create page and types the code but does not press the create button, so a caller can
// set the room's options in between.
std::string CreateRoom(const std::string& code) {
  return R"js(
  {"click": ")js" +
         kMain + R"js(/CreateServerPageButton"},
  {"type": ")js" +
         code + R"js(", "into": ")js" + kCreate + R"js(/Options/OnlineCreateInputField", "replace": true},)js";
}

// Only asks to join and expects nothing, as it serves both the joins that succeed and those that
// must be refused.
std::string JoinByCode(const std::string& code) {
  return R"js(
  {"type": ")js" +
         code + R"js(", "into": ")js" + kMain + R"js(/CodeCard/RoomCodeText", "replace": true},
  {"click": ")js" +
         kMain + R"js(/CodeCard/ConnectByCodeButton"},)js";
}

// Every peer of the room waits for the others' level before it ends, so no one's exit
// is what the others see.
std::string LoadedAndStay(const std::string& me) {
  // The dump comes before the touch, so it is the last one of each peer and shows the online
  // level. The text has no comma at its end and must close a script.
  return R"js(
  {"expect_log": "SCENE: loaded 'OnlineGame'", "timeout": 120},
  {"dump": ["online"]},
  {"touch": "@)js" +
         me + R"js(_loaded"},
  {"wait_file": "@alice_loaded", "timeout": 120},
  {"wait_file": "@bob_loaded", "timeout": 120},
  {"wait_file": "@carol_loaded", "timeout": 120}
)js";
}

std::string Tail(const GameRun& run) {
  const auto lines = run.ErrLines();
  std::string tail;
  // Starts 40 lines from the end, so 100 lines begin at 60. The comparison comes first because the
  // sizes are unsigned and 10 - 40 would wrap round to a huge index.
  for (size_t i = lines.size() > 40 ? lines.size() - 40 : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
  return run.out + "\n" + tail;
}

// Dave opens the public room pub9 for Bob and Carol to find in the list, then leaves it. Alice
// opens a private room that Bob and Carol join by code, which fills it, so Dave is turned away.
// Alice kicks Bob, he comes back, Carol's forged kick is ignored, and Alice starts the level for
// the three. Meeting files keep these steps in order across the processes.
TEST(OnlineFlow, ThreeGamesMeetKickRejoinAndAllLoadTheOnlineLevel) {
  const std::string dir = MakeTempDir("online");
  ServerProcess server(dir);
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  // Set before the threads start: the environment belongs to the whole process, and every game
  // started below is meant to find this server through it.
  setenv("SPOOKER_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  setenv("SPOOKER_PING_ADDRESS", "127.0.0.1", 1);

  // Typed as E2e7, the room is called e2e7, and Bob later gets in with E2E7, so case does not
  // matter in a code. Alice waits for d_refused before she kicks Bob; a kick any earlier would
  // free a place and Dave might be let in. The start button is off while she is alone and on with
  // three players.
  const std::string alice = Prefix("Alice") + CreateRoom("E2e7") + R"js(
  {"set_dropdown": ")js" + kCreate +
                            R"js(/Options/ImpostorToggle", "value": 1},
  {"set_toggle": ")js" + kCreate +
                            R"js(/Options/DarkModeToggle", "value": true},
  {"set_toggle": ")js" + kCreate +
                            R"js(/Options/MapToggle", "value": true},
  {"set_toggle": ")js" + kCreate +
                            R"js(/Options/PrivateServerToggle", "value": true},
  {"click": ")js" + kCreate +
                            R"js(/OnlineCreateButton"},
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"expect": "online.room", "equals": "e2e7"},
  {"expect": "online.roomVisible", "equals": false},
  {"expect": "online.start", "equals": false},
  {"touch": "@a_room"},
  {"expect": "online.playerCount", "equals": 3, "timeout": 120},
  {"wait_file": "@d_refused", "timeout": 120},
  {"expect": "online.players.1.kick", "equals": true},
  {"kick": "Bob"},
  {"expect": "online.playerCount", "equals": 2, "timeout": 60},
  {"dump": ["online"]},
  {"wait_file": "@b_rejoined", "timeout": 120},
  {"expect": "online.playerCount", "equals": 3, "timeout": 60},
  {"wait_file": "@b_ignored", "timeout": 120},
  {"expect": "online.playerCount", "equals": 3},
  {"expect": "online.start", "equals": true},
  {"dump": ["online"]},
  {"click": ")js" + P + R"js(/OnlineRoomWindow/StartButton"},
  {"dump": ["online"]},)js" +
                            LoadedAndStay("alice");

  // Shared by Bob and Carol. Waiting for d_room makes sure there is a public room to list, and
  // Alice's private one must not appear beside it.
  const std::string lister = R"js(
  {"wait_file": "@d_room", "timeout": 120},
  {"click": ")js" + kMain + R"js(/ServersListPageButton"},
  {"expect": "online.cached.0", "equals": "pub9", "timeout": 60},
  {"expect": "online.rooms.0", "contains": "pub9 | "},
  {"expect_no_room": "e2e7"},)js";

  // Being kicked shows as the page going from room back to main. The dump there is Bob's first,
  // and the checks at the end rely on that. The "ignored" line is expected in Bob's own log: it is
  // the target of the forged kick that turns it down, and he stays in the room.
  const std::string bob = Prefix("Bob") + lister + R"js(
  {"touch": "@b_listed"},
  {"click": ")js" + P + R"js(/Online/ServersListPage/BackButton1"},
  {"wait_file": "@a_room", "timeout": 120},)js" +
                          JoinByCode("E2E7") + R"js(
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"expect": "online.start", "equals": false},
  {"touch": "@b_joined"},
  {"expect": "online.page", "equals": "main", "timeout": 120},
  {"expect": "online.inLobby", "equals": true, "timeout": 60},
  {"dump": ["online"]},)js" +
                          JoinByCode("E2E7") + R"js(
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"touch": "@b_rejoined"},
  {"expect_log": "ignored: not the room master", "timeout": 120},
  {"expect": "online.inRoom", "equals": true},
  {"touch": "@b_ignored"},)js" +
                          LoadedAndStay("bob");

  // Carol forges the kick only after Bob is back and all three are counted; sent sooner, it could
  // find no Bob in the room to aim at.
  const std::string carol = Prefix("Carol") + lister + R"js(
  {"touch": "@c_listed"},
  {"click": ")js" + P + R"js(/Online/ServersListPage/BackButton1"},
  {"wait_file": "@a_room", "timeout": 120},)js" +
                            JoinByCode("e2e7") + R"js(
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"touch": "@c_joined"},
  {"wait_file": "@b_rejoined", "timeout": 120},
  {"expect": "online.playerCount", "equals": 3, "timeout": 60},
  {"forge_kick": "Bob"},)js" +
                            LoadedAndStay("carol");

  // Dave keeps pub9 open until both others have seen it, then leaves. He tries Alice's room only
  // when Bob and Carol are both inside, so the refusal comes from a full room. He ends there and
  // never loads the level, which is why his script lacks the common ending.
  const std::string dave = Prefix("Dave") + CreateRoom("pub9") + R"js(
  {"click": ")js" + kCreate +
                           R"js(/OnlineCreateButton"},
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"touch": "@d_room"},
  {"wait_file": "@b_listed", "timeout": 120},
  {"wait_file": "@c_listed", "timeout": 120},
  {"click": ")js" + P + R"js(/OnlineRoomWindow/LeaveButton"},
  {"expect": "online.page", "equals": "main", "timeout": 60},
  {"expect": "online.inLobby", "equals": true, "timeout": 60},
  {"wait_file": "@b_joined", "timeout": 120},
  {"wait_file": "@c_joined", "timeout": 120},)js" +
                           JoinByCode("e2e7") + R"js(
  {"expect": "online.status", "equals": "Could not join: the room is full, closed or does not exist.", "timeout": 60},
  {"expect": "online.inRoom", "equals": false},
  {"expect": "online.page", "equals": "main"},
  {"touch": "@d_refused"}
)js";

  struct Peer {
    std::string name, script;
    GameRun run;
  };
  // The checks below go by position: 0 is Alice, 1 is Bob, and the first three are the peers that
  // reach the level.
  std::vector<Peer> peers = {{"alice", alice, {}}, {"bob", bob, {}}, {"carol", carol, {}}, {"dave", dave, {}}};
  std::vector<std::thread> threads;
  for (Peer& p : peers) {
    const std::string file = WriteFile(dir, p.name + ".json", "[" + Files(p.script, dir) + "]");
    const std::string data = dir + "/" + p.name;
    // The peer is captured by reference, which holds because the vector no longer grows, and each
    // thread writes only its own run. The file and data paths are copied, as they end with this
    // pass of the loop.
    threads.emplace_back([&p, file, data] {
      // On the wall clock, paced: the games wait on each other and on the server, so their
      // scripts' timeouts must be real seconds, which game time is only in a paced run.
      p.run = RunGame({"--headless", "--data-dir", data, "--script", file});
    });
  }
  // All are joined before the first ASSERT: leaving the test with a thread still joinable would
  // terminate the whole test process.
  for (std::thread& t : threads) t.join();
  for (const Peer& p : peers) ASSERT_EQ(p.run.exitCode, 0) << p.name << ":\n" << Tail(p.run);

  // The kicked player was in the lobby between its two joins.
  const auto bobDumps = peers[1].run.Dumps();
  ASSERT_FALSE(bobDumps.empty());
  EXPECT_EQ(bobDumps[0]["online"]["inRoom"], false);
  EXPECT_EQ(bobDumps[0]["online"]["page"], "main");
  // The room the master started was closed, and every peer reached the online level.
  const auto aliceDumps = peers[0].run.Dumps();
  // Alice dumps four times: after the kick, before the start, right after pressing it, and in the
  // level. So index 0 has two players and index 2 gives the moment of the start.
  ASSERT_GE(aliceDumps.size(), 4u);
  EXPECT_EQ(aliceDumps[0]["online"]["players"].size(), 2u);
  const int64_t startedAt = aliceDumps[2]["online"]["wallMs"].get<int64_t>();
  int64_t lastLoaded = 0;
  for (int i = 0; i < 3; ++i) {
    const auto dumps = peers[i].run.Dumps();
    ASSERT_FALSE(dumps.empty());
    EXPECT_EQ(dumps.back()["online"]["scene"], "OnlineGame") << peers[i].name;
    // The latest of the three arrivals counts. The wall clock can be compared between the games
    // because they all run on this machine.
    lastLoaded = std::max(lastLoaded, dumps.back()["online"]["wallMs"].get<int64_t>());
  }
  EXPECT_NE(server.Log().find("the master removes actor"), std::string::npos) << server.Log();
  // A figure for the report, not a bound: tests do not time the machine.
  std::cout << "[figure] master's start to the last peer's level loaded: " << (lastLoaded - startedAt) << " ms\n";
}

// A room that ends while a lobby's player is in a room of their own (out of the lobby,
// so told nothing) is not listed when they come back; leaving the online tab twice is
// the player's own doing and reports no connection error. On the way, a nickname at its
// limit is replaced by typing over it.
TEST(OnlineFlow, ARoomThatEndedWhileAwayIsNotListedAndLeavingTheTabIsNoError) {
  const std::string dir = MakeTempDir("online-ghost");
  ServerProcess server(dir);
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  setenv("SPOOKER_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  setenv("SPOOKER_PING_ADDRESS", "127.0.0.1", 1);

  const std::string dave = Prefix("Dave") + CreateRoom("gh1") + R"js(
  {"click": ")js" + kCreate +
                           R"js(/OnlineCreateButton"},
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"touch": "@d_room"},
  {"wait_file": "@b_away", "timeout": 120},
  {"click": ")js" + P + R"js(/OnlineRoomWindow/LeaveButton"},
  {"expect": "online.page", "equals": "main", "timeout": 60},
  {"expect": "online.inLobby", "equals": true, "timeout": 60},)js" +
                           CreateRoom("gh2") + R"js(
  {"click": ")js" + kCreate +
                           R"js(/OnlineCreateButton"},
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"touch": "@d_gh2"},
  {"wait_file": "@b_done", "timeout": 120}
)js";

  // A nickname at the server's 32 bytes can be typed over.
  const std::string longest(32, 'b');
  const std::string bob = Prefix(longest) + R"js(
  {"type": "Bob", "into": ")js" +
                          kMain + R"js(/NicknameCard/OnlineNicknameField", "replace": true},
  {"expect": "online.nickname", "equals": "Bob"},
  {"wait_file": "@d_room", "timeout": 120},
  {"click": ")js" + kMain +
                          R"js(/ServersListPageButton"},
  {"expect": "online.cached.0", "equals": "gh1", "timeout": 60},
  {"click": ")js" + P + R"js(/Online/ServersListPage/BackButton1"},)js" +
                          CreateRoom("bob1") + R"js(
  {"click": ")js" + kCreate +
                          R"js(/OnlineCreateButton"},
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"touch": "@b_away"},
  {"wait_file": "@d_gh2", "timeout": 120},
  {"click": ")js" + P + R"js(/OnlineRoomWindow/LeaveButton"},
  {"expect": "online.inLobby", "equals": true, "timeout": 60},
  {"click": ")js" + kMain +
                          R"js(/ServersListPageButton"},
  {"expect": "online.cached.0", "equals": "gh2", "timeout": 60},
  {"expect_no_room": "gh1"},
  {"dump": ["online"]},
  {"click": ")js" + P + R"js(/LevelsButton"},
  {"expect": "online.connected", "equals": false, "timeout": 60},
  {"click": ")js" + P + R"js(/MultiplayerButton"},
  {"expect": "online.inLobby", "equals": true, "timeout": 60},
  {"click": ")js" + P + R"js(/GameModesButton"},
  {"expect": "online.connected", "equals": false, "timeout": 60},
  {"touch": "@b_done"}
)js";

  GameRun daveRun, bobRun;
  const std::string daveFile = WriteFile(dir, "dave.json", "[" + Files(dave, dir) + "]");
  const std::string bobFile = WriteFile(dir, "bob.json", "[" + Files(bob, dir) + "]");
  // Paced on the wall clock, as above: the two games wait on each other.
  std::thread daveGame([&] { daveRun = RunGame({"--headless", "--data-dir", dir + "/dave", "--script", daveFile}); });
  std::thread bobGame([&] { bobRun = RunGame({"--headless", "--data-dir", dir + "/bob", "--script", bobFile}); });
  daveGame.join();
  bobGame.join();
  ASSERT_EQ(daveRun.exitCode, 0) << "dave:\n" << Tail(daveRun);
  ASSERT_EQ(bobRun.exitCode, 0) << "bob:\n" << Tail(bobRun);

  const auto dumps = bobRun.Dumps();
  ASSERT_FALSE(dumps.empty());
  EXPECT_EQ(dumps[0]["online"]["cached"], json::array({"gh2"}));
  const GameRun events = RunGame({"--data-dir", dir + "/bob", "--analytics"});
  int errors = 0, creates = 0;
  for (const auto& line : events.OutLines()) {
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("name")) continue;
    errors += j["name"] == "ConnectionError" ? 1 : 0;
    creates += j["name"] == "OnlineCreateRoom" ? 1 : 0;
  }
  EXPECT_EQ(creates, 1) << "the events were read";
  EXPECT_EQ(errors, 0) << events.out;
}

// Waits for a file a game touches (up to `seconds` of real time: the game runs in real
// time beside the test).
bool AppearsWithin(const std::string& path, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::yield();
  }
  return false;
}

// One game, two servers in turn on the same port. The first is stopped while Eve is in a room, and
// the second starts only after she has seen the error, so the button has to make a new connection.
TEST(OnlineFlow, TheServerGoingAwayInARoomLandsOnTheConnectPageAndTheButtonConnectsAgain) {
  const std::string dir = MakeTempDir("online-lost");
  auto server = std::make_unique<ServerProcess>(dir);
  const int port = server->Port();
  ASSERT_GT(port, 0) << server->Log();
  setenv("SPOOKER_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  setenv("SPOOKER_PING_ADDRESS", "127.0.0.1", 1);
  // Forty characters name no room, and the join must be refused with the usual message while Eve
  // stays on the main page, able to create a room next.
  const std::string tooLong(40, 'x');
  const std::string script = Prefix("Eve") + JoinByCode(tooLong) + R"js(
  {"expect": "online.status", "equals": "Could not join: the room is full, closed or does not exist."},
  {"expect": "online.page", "equals": "main"},)js" +
                             CreateRoom("lost1") + R"js(
  {"click": ")js" + kCreate + R"js(/OnlineCreateButton"},
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"touch": "@in_room"},
  {"expect": "online.page", "equals": "connect", "timeout": 60},
  {"expect": "online.loading", "equals": "Connection lost. Check your internet and try again."},
  {"expect": "online.inRoom", "equals": false},
  {"touch": "@saw_error"},
  {"wait_file": "@server_back", "timeout": 120},
  {"click": ")js" + P + R"js(/Online/LoadingText/Card/UpdateButton"},
  {"expect": "online.page", "equals": "main", "timeout": 60},
  {"expect": "online.inLobby", "equals": true, "timeout": 60},
  {"dump": ["online"]}
)js";
  const std::string file = WriteFile(dir, "eve.json", "[" + Files(script, dir) + "]");
  GameRun run;
  // The game runs beside the test, which has to stop and restart the server in the middle of it.
  // The captured variables outlive the thread, and run is read only after the join.
  std::thread game([&] { run = RunGame({"--headless", "--data-dir", dir + "/eve", "--script", file}); });
  const bool inRoom = AppearsWithin(dir + "/in_room", 120);
  server->Stop();
  // If the game never got into a room there is no error to wait for, so the second two minutes are
  // skipped.
  const bool sawError = inRoom && AppearsWithin(dir + "/saw_error", 120);
  // The same address again, as a restarted server would be.
  server = std::make_unique<ServerProcess>(dir, port, "server2");
  // The new server writes to a log of its own; in the old file the first server's line would be
  // found and would prove nothing.
  const bool back = server->Port() == port;
  // Only the file's existence matters, so it is empty. It is written even if the server did not
  // come back, which lets the game go on and fail at its own step instead of sitting out its wait.
  WriteFile(dir, "server_back", "");
  game.join();
  // These checks wait until the game has been joined, so that a failure cannot leave the test with
  // the thread still running.
  EXPECT_TRUE(inRoom);
  EXPECT_TRUE(sawError);
  EXPECT_TRUE(back) << server->Log();
  ASSERT_EQ(run.exitCode, 0) << Tail(run);
  // Eve's name in the second server's log shows that the main page came from a new connection and
  // not from leftover state.
  EXPECT_NE(server->Log().find("\"Eve\""), std::string::npos) << "connected to the new server";
}

// Sent to the background in a room, a game keeps its connection: the frames go on out of
// sight, so the room it hosts takes a second player meanwhile, and back in the
// foreground it is still there with both.
TEST(OnlineFlow, AGameOutOfSightKeepsItsRoomAndSeesWhoJoinedWhenBack) {
  const std::string dir = MakeTempDir("online-away");
  ServerProcess server(dir);
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  setenv("SPOOKER_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  setenv("SPOOKER_PING_ADDRESS", "127.0.0.1", 1);
  const std::string eve = Prefix("Eve") + CreateRoom("away1") + R"js(
  {"click": ")js" + kCreate +
                          R"js(/OnlineCreateButton"},
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"app": "background"},
  {"expect": "app.background", "equals": true},
  {"touch": "@eve_away"},
  {"wait_file": "@bob_in", "timeout": 120},
  {"dump": ["online", "app"]},
  {"app": "foreground"},
  {"expect": "app.background", "equals": false},
  {"expect": "online.playerCount", "equals": 2, "timeout": 30},
  {"dump": ["online", "app"]},
  {"touch": "@eve_done"}
)js";
  const std::string bob = Prefix("Bob") + R"js(
  {"wait_file": "@eve_away", "timeout": 120},)js" +
                          JoinByCode("away1") +
                          R"js(
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"expect": "online.playerCount", "equals": 2, "timeout": 30},
  {"touch": "@bob_in"},
  {"wait_file": "@eve_done", "timeout": 120}
)js";
  GameRun eveRun, bobRun;
  const std::string eveFile = WriteFile(dir, "eve.json", "[" + Files(eve, dir) + "]");
  const std::string bobFile = WriteFile(dir, "bob.json", "[" + Files(bob, dir) + "]");
  std::thread eveGame([&] { eveRun = RunGame({"--headless", "--data-dir", dir + "/eve", "--script", eveFile}); });
  std::thread bobGame([&] { bobRun = RunGame({"--headless", "--data-dir", dir + "/bob", "--script", bobFile}); });
  eveGame.join();
  bobGame.join();
  ASSERT_EQ(eveRun.exitCode, 0) << Tail(eveRun);
  ASSERT_EQ(bobRun.exitCode, 0) << Tail(bobRun);
  const auto dumps = eveRun.Dumps();
  ASSERT_EQ(dumps.size(), 2u) << eveRun.out;
  EXPECT_EQ(dumps[0]["app"]["background"], true);
  EXPECT_EQ(dumps[0]["online"]["inRoom"], true) << "still in its room while away";
  EXPECT_EQ(dumps[1]["online"]["inRoom"], true);
  EXPECT_EQ(dumps[1]["online"]["room"], "away1");
  EXPECT_EQ(dumps[1]["online"]["playerCount"], 2);
}

}  // namespace

// The match the master's start begins: every peer has a player object of each of the
// three, its own one of them, each standing at a spawn point of its own with the skin
// and label of its actor; what one player does shows on the others' copies.
namespace {

// The match's part of a peer's script, once the room is started: three player objects
// showing their owners, then what `act` does and what `check` waits for, and every peer
// waits for the others to be done before it ends.
std::string InMatch(const std::string& me, const std::string& act, const std::string& check) {
  return R"js(
  {"expect_log": "SCENE: loaded 'OnlineGame'", "timeout": 120},
  {"expect": "online_match.ready", "equals": true, "timeout": 60},
  {"dump": ["online_match"]},
  {"touch": "@)js" +
         me + R"js(_ready"},
  {"wait_file": "@alice_ready", "timeout": 120},
  {"wait_file": "@bob_ready", "timeout": 120},
  {"wait_file": "@carol_ready", "timeout": 120},)js" +
         act + check + R"js(
  {"touch": "@)js" +
         me +
         R"js(_done"},
  {"wait_file": "@alice_done", "timeout": 120},
  {"wait_file": "@bob_done", "timeout": 120},
  {"wait_file": "@carol_done", "timeout": 120}
)js";
}

// Alice's copy has come after her walk and stands still; then it is dumped.
const std::string kSeesAliceWalk = R"js(
  {"wait_file": "@alice_walked", "timeout": 120},
  {"expect": "online_match.byName.Alice.travelled", "at_least": 20, "timeout": 30},
  {"expect": "online_match.byName.Alice.speed", "at_most": 0.01, "timeout": 30},
  {"dump": ["online_match"]},)js";

const std::string kSeesBobDark = R"js(
  {"wait_file": "@bob_dark", "timeout": 120},
  {"expect": "online_match.byName.Bob.flashlight", "equals": false, "timeout": 30},
  {"expect": "online_match.byName.Bob.light", "at_most": 0},)js";

// Bob and Carol take page 5 at the same moment and Carol page 3 besides; every peer
// then counts two pages, each once.
std::string TakesPages(const std::string& me, const std::string& other, const std::string& more) {
  return R"js(
  {"touch": "@)js" +
         me + R"js(_at_pages"},
  {"wait_file": "@)js" +
         other + R"js(_at_pages", "timeout": 120},
  {"take_page": 5},)js" +
         more;
}
const std::string kCountsTwoPages = R"js(
  {"expect": "online_match.roomPages", "equals": 2, "timeout": 30},
  {"dump": ["online_match"]},)js";

}  // namespace

TEST(OnlineMatch, ThreePlayersSeeEachOtherAtTheirSpawnPointsWalkingAndWithTheirFlashlight) {
  const std::string dir = MakeTempDir("online-match");
  ServerProcess server(dir);
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  setenv("SPOOKER_SERVER", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  setenv("SPOOKER_PING_ADDRESS", "127.0.0.1", 1);

  const std::string alice = Prefix("Alice") + CreateRoom("m4tc") + R"js(
  {"click": ")js" + kCreate +
                            R"js(/OnlineCreateButton"},
  {"expect": "online.page", "equals": "room", "timeout": 60},
  {"touch": "@a_room"},
  {"expect": "online.playerCount", "equals": 3, "timeout": 120},
  {"expect": "online.start", "equals": true},
  {"click": ")js" + P + R"js(/OnlineRoomWindow/StartButton"},)js" +
                            InMatch("alice", R"js(
  {"hold_stick": "MoveJoy", "x": 0, "y": 1, "seconds": 2},
  {"expect": "online_match.byName.Alice.speed", "at_most": 0.01, "timeout": 10},
  {"dump": ["online_match"]},
  {"touch": "@alice_walked"},)js",
                                    kSeesBobDark + kCountsTwoPages);
  const auto joiner = [&](const std::string& name) {
    return Prefix(name) + R"js(
  {"wait_file": "@a_room", "timeout": 120},)js" +
           JoinByCode("M4TC") + R"js(
  {"expect": "online.page", "equals": "room", "timeout": 60},)js";
  };
  const std::string bob = joiner("Bob") + InMatch("bob", R"js(
  {"click": "Canvas/UI/FlashlightBtn"},
  {"expect": "online_match.byName.Bob.flashlight", "equals": false},
  {"touch": "@bob_dark"},)js",
                                                  kSeesAliceWalk + TakesPages("bob", "carol", "") + kCountsTwoPages);
  const std::string carol =
      joiner("Carol") + InMatch("carol", "", kSeesAliceWalk + kSeesBobDark + TakesPages("carol", "bob", R"js(
  {"take_page": 3},)js") + kCountsTwoPages);

  struct Peer {
    std::string name, script;
    GameRun run;
  };
  std::vector<Peer> peers = {{"Alice", alice, {}}, {"Bob", bob, {}}, {"Carol", carol, {}}};
  std::vector<std::thread> threads;
  for (Peer& p : peers) {
    const std::string file = WriteFile(dir, p.name + ".json", "[" + Files(p.script, dir) + "]");
    const std::string data = dir + "/" + p.name;
    threads.emplace_back([&p, file, data] { p.run = RunGame({"--headless", "--data-dir", data, "--script", file}); });
  }
  for (std::thread& t : threads) t.join();
  for (const Peer& p : peers) EXPECT_EQ(p.run.exitCode, 0) << p.name << ":\n" << Tail(p.run);
  if (HasFailure()) return;

  const auto at = [](const json& player) {
    return std::array<float, 3>{player["position"][0].get<float>(), player["position"][1].get<float>(),
                                player["position"][2].get<float>()};
  };
  const auto apart = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  };
  std::map<int, std::string> nameOfActor;
  for (const Peer& p : peers) {
    const auto dumps = p.run.Dumps();
    ASSERT_FALSE(dumps.empty()) << p.name;
    const json& match = dumps[0]["online_match"];
    ASSERT_EQ(match["count"], 3) << p.name << ": " << match.dump();
    int mine = 0;
    std::vector<std::array<float, 3>> places;
    for (const json& player : match["players"]) {
      const int actor = player["actor"].get<int>();
      if (player["mine"].get<bool>()) {
        ++mine;
        EXPECT_EQ(player["nickname"], p.name);
      }
      EXPECT_EQ(player["skin"], actor - 1) << p.name << ": " << player.dump();
      EXPECT_EQ(player["number"], std::to_string(actor)) << p.name;
      // The same name for an actor on every peer: the one the server holds.
      auto [it, added] = nameOfActor.emplace(actor, player["nickname"].get<std::string>());
      EXPECT_EQ(it->second, player["nickname"]) << p.name << " actor " << actor;
      // Standing on the floor: the markers are at 0, the pivot half a capsule up.
      places.push_back(at(player));
      EXPECT_NEAR(places.back()[1], 6.5f, 1.5f) << p.name << ": " << player.dump();
    }
    EXPECT_EQ(mine, 1) << p.name;
    for (size_t i = 0; i < places.size(); ++i)
      for (size_t j = i + 1; j < places.size(); ++j)
        EXPECT_GT(apart(places[i], places[j]), 5.0f) << p.name << ": " << match.dump();
  }
  EXPECT_EQ(nameOfActor[1], "Alice");

  // Alice's copies end where she stopped.
  const auto aliceDumps = peers[0].run.Dumps();
  ASSERT_GE(aliceDumps.size(), 2u);
  const json& walked = aliceDumps[1]["online_match"]["byName"]["Alice"];
  ASSERT_TRUE(walked["mine"].get<bool>());
  EXPECT_GT(walked["travelled"].get<float>(), 20.0f);
  for (size_t i = 1; i < peers.size(); ++i) {
    const auto dumps = peers[i].run.Dumps();
    ASSERT_GE(dumps.size(), 2u) << peers[i].name;
    const json& copy = dumps[1]["online_match"]["byName"]["Alice"];
    EXPECT_FALSE(copy["mine"].get<bool>());
    EXPECT_LT(apart(at(copy), at(walked)), 3.0f) << peers[i].name << ": " << copy.dump() << " vs " << walked.dump();
    EXPECT_EQ(copy["bridged"], 0) << peers[i].name;
  }

  // The pages: two on every peer, each counted once by every player object there.
  for (const Peer& p : peers) {
    const auto dumps = p.run.Dumps();
    ASSERT_FALSE(dumps.empty()) << p.name;
    const json& match = dumps.back()["online_match"];
    std::vector<int> collected = match["collected"].get<std::vector<int>>();
    std::sort(collected.begin(), collected.end());
    EXPECT_EQ(collected, (std::vector<int>{3, 5})) << p.name << ": " << match.dump();
    for (const json& player : match["players"]) EXPECT_EQ(player["pages"], 2) << p.name << ": " << player.dump();
  }
}
