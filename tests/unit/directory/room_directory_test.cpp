// What the room rules do with a shared directory: a create waits for its claim, a
// taken name is refused, a join for a room elsewhere is redirected, the lobby lists
// the others' rooms with the same full list then changes; and the directory's URL and
// keys.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "server/directory.h"
#include "server/room_logic.h"

namespace {

using server::SessionId;

// Runs the real room rules between two doubles: one decodes each packet sent to a session and
// files it under that session's id, the other plays the shared directory and answers as the test
// has set it. A test logs sessions in, feeds encoded client messages through OnReceive and takes
// the replies out by type. Where the link has taken a request to answer later, the test finishes
// it by calling ResumeCreate, ResumeJoin or SendRedirect. The clock is a plain counter that moves
// only when Flush or a test adds to it.
class Inbox final : public server::Transport {
 public:
  void Send(SessionId to, uint8_t, std::span<const uint8_t> bytes) override { Deliver(to, bytes); }
  void SendMany(std::span<const SessionId> to, uint8_t, std::span<const uint8_t> bytes) override {
    for (SessionId id : to) Deliver(id, bytes);
  }
  void Close(SessionId id, net::DisconnectReason reason) override { closed[id] = reason; }
  std::map<SessionId, std::vector<net::ServerMessage>> box;
  std::map<SessionId, net::DisconnectReason> closed;

 private:
  // ASSERT returns from this function on a packet that does not decode, so the test fails and
  // nothing half-read lands in the box.
  void Deliver(SessionId to, std::span<const uint8_t> bytes) {
    net::ServerMessage m;
    ASSERT_TRUE(net::Decode(bytes, m));
    box[to].push_back(std::move(m));
  }
};

// Answers as the test tells it, and writes down what the rules told it.
class StandInLink final : public server::RoomDirectoryLink {
 public:
  // With these defaults the link takes over every create and join, so the rules send the client no
  // answer until the test resumes the request.
  CreateAnswer create = CreateAnswer::Later;
  bool joinTaken = true;
  // Requests are noted before they are answered, so an empty asked list proves that the link was
  // not consulted.
  std::vector<std::string> published, ended, asked;
  std::vector<net::RoomListEntry> remote, changes;

  CreateAnswer TakeCreate(SessionId, const std::string&, const std::string&, const net::CreateRoom& m, int) override {
    asked.push_back("create " + m.name);
    return create;
  }
  bool TakeJoinMiss(SessionId, const std::string&, const std::string&, const net::JoinRoom& m) override {
    asked.push_back("join " + m.name);
    return joinTaken;
  }
  void RoomChanged(const std::string&, const net::RoomListEntry& e) override {
    // Gives for example "crypt listed 1": name, listing state, player count.
    published.push_back(e.name + (e.removed ? " unlisted" : " listed") + " " + std::to_string(e.playerCount));
  }
  void RoomEnded(const std::string&, const std::string& name) override { ended.push_back(name); }
  void AppendRemoteListed(const std::string&, std::vector<net::RoomListEntry>& out) const override {
    out.insert(out.end(), remote.begin(), remote.end());
  }
  bool HasRemoteChanges() const override { return !changes.empty(); }
  void TakeRemoteChanges(const std::string&, std::vector<net::RoomListEntry>& out) override {
    out.insert(out.end(), changes.begin(), changes.end());
    // Cleared once handed over, so that a second flush has nothing to repeat.
    changes.clear();
  }
  void DropRemoteChanges() override { changes.clear(); }
};

class RoomDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    logic = std::make_unique<server::RoomLogic>(config, 16, transport, logger, stats);
    logic->SetDirectoryLink(&link);
  }
  // Connects a new session under the next id and says hello with version "4", the same version the
  // HasRoom checks use. The Welcome is taken out of the box here, and taking it sets lastUser.
  SessionId Login() {
    const SessionId id = next++;
    logic->OnConnect(id, now, "10.0.0.1");
    Send(id, net::Hello{net::kProtocolVersion, "4", "", "", ""});
    EXPECT_TRUE(Take<net::Welcome>(id));
    return id;
  }
  void Send(SessionId id, const net::ClientMessage& m) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(net::Encode(m, bytes));
    logic->OnReceive(id, bytes, now);
  }
  // Removes the first message of type T and leaves the others in place, so a second Take of the
  // same type shows whether another one was sent. A session that has received nothing gets an
  // empty box and the result is nullopt.
  template <class T>
  std::optional<T> Take(SessionId id) {
    auto& box = transport.box[id];
    for (auto it = box.begin(); it != box.end(); ++it) {
      if (auto* m = std::get_if<T>(&*it)) {
        T found = std::move(*m);
        box.erase(it);
        // The resume and redirect calls need the user id as well as the session id, and the
        // Welcome is where the test learns it.
        if constexpr (std::is_same_v<T, net::Welcome>) lastUser = found.userId;
        return found;
      }
    }
    return std::nullopt;
  }
  // Advances 100 ms and ticks before flushing; the tests look for room listings and lobby changes
  // after this call.
  void Flush() {
    now += 100;
    logic->Tick(now);
    logic->FlushLobbies();
  }

  server::ServerConfig config;
  Inbox transport;
  server::Logger logger{server::LogLevel::Off, {}};
  server::ServerStats stats;
  StandInLink link;
  // Declared after the config, transport, logger, stats and link it is given, so it is destroyed
  // before them.
  std::unique_ptr<server::RoomLogic> logic;
  SessionId next = 0;
  uint32_t now = 1000;
  std::string lastUser;
};

TEST_F(RoomDirectory, ACreateWaitsForItsClaimAndATakenNameIsRefused) {
  const SessionId a = Login();
  const std::string userA = lastUser;
  const net::CreateRoom create{"crypt", 3, true, true, {}, {}, {}};
  Send(a, create);
  EXPECT_FALSE(Take<net::JoinedRoom>(a)) << "not before the claim";
  // Plays the directory granting the claim; only now does the room exist and the client hear that
  // it joined.
  logic->ResumeCreate(a, userA, create);
  ASSERT_TRUE(Take<net::JoinedRoom>(a));
  EXPECT_TRUE(logic->HasRoom("4", "crypt"));
  Flush();
  EXPECT_EQ(link.published, (std::vector<std::string>{"crypt listed 1"}));

  // An answer for somebody who has moved on does nothing.
  logic->ResumeCreate(a, userA, net::CreateRoom{"late", 3, true, true, {}, {}, {}});
  EXPECT_FALSE(logic->HasRoom("4", "late"));

  const SessionId b = Login();
  // Taken is answered within the call, so the refusal is there without any resume.
  link.create = server::RoomDirectoryLink::CreateAnswer::Taken;
  Send(b, net::CreateRoom{"vault", 3, true, true, {}, {}, {}});
  auto failed = Take<net::CreateRoomFailed>(b);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, net::code::kAlreadyExists);
  // A name taken here is refused here, without asking.
  link.asked.clear();
  // "crypt" is held by the first session on this very server, which settles the matter before the
  // link is reached.
  Send(b, net::CreateRoom{"crypt", 3, true, true, {}, {}, {}});
  EXPECT_EQ(Take<net::CreateRoomFailed>(b)->code, net::code::kAlreadyExists);
  EXPECT_TRUE(link.asked.empty());

  // The first session was the only player, so its leaving ends the room and the link has to be
  // told the name is free.
  Send(a, net::LeaveRoom{false});
  EXPECT_EQ(link.ended, (std::vector<std::string>{"crypt"}));
}

TEST_F(RoomDirectory, AJoinForARoomElsewhereIsRedirectedAndANameNowhereIsNotFound) {
  const SessionId a = Login();
  const std::string user = lastUser;
  // joinTaken is true, so the link has taken the request over and the rules must not report a
  // failure of their own.
  Send(a, net::JoinRoom{"far", {}});
  EXPECT_FALSE(Take<net::JoinRoomFailed>(a)) << "the link answers";
  logic->SendRedirect(a, user, net::Redirect{net::MsgKind::JoinRoom, "10.0.0.9", 5057});
  auto redirect = Take<net::Redirect>(a);
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->host, "10.0.0.9");
  EXPECT_EQ(redirect->port, 5057);
  // The session id alone is not enough: the user id has to match too, or the redirect is dropped.
  logic->SendRedirect(a, "somebody else", net::Redirect{net::MsgKind::JoinRoom, "10.0.0.9", 5057});
  EXPECT_FALSE(Take<net::Redirect>(a)) << "only to the session that asked";

  // Looked up and found nowhere: the second look here answers.
  logic->ResumeJoin(a, user, net::JoinRoom{"far", {}});
  EXPECT_EQ(Take<net::JoinRoomFailed>(a)->code, net::code::kNotFound);
  // Now the link declines the request, so "not found" comes at once instead of after a resume.
  link.joinTaken = false;
  Send(a, net::JoinRoom{"gone", {}});
  EXPECT_EQ(Take<net::JoinRoomFailed>(a)->code, net::code::kNotFound);
}

TEST_F(RoomDirectory, TheLobbyListsTheOtherServersRoomsAndHearsTheirChanges) {
  net::RoomListEntry far;
  far.name = "far";
  far.playerCount = 1;
  far.maxPlayers = 3;
  link.remote = {far};
  const SessionId a = Login();
  Send(a, net::JoinLobby{});
  auto full = Take<net::RoomList>(a);
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->fullList);
  ASSERT_EQ(full->rooms.size(), 1u);
  EXPECT_EQ(full->rooms[0].name, "far");

  far.playerCount = 2;
  net::RoomListEntry gone;
  gone.name = "old";
  gone.removed = true;
  // One entry has a new player count and one is a removal; both must arrive in the same partial
  // list, in this order.
  link.changes = {far, gone};
  Flush();
  auto change = Take<net::RoomList>(a);
  ASSERT_TRUE(change);
  EXPECT_FALSE(change->fullList);
  ASSERT_EQ(change->rooms.size(), 2u);
  EXPECT_EQ(change->rooms[0].playerCount, 2);
  EXPECT_TRUE(change->rooms[1].removed);
  // The link has no changes left, so this flush must send no list at all.
  Flush();
  EXPECT_FALSE(Take<net::RoomList>(a)) << "each change once";
}

// Not the directory's, but the same rules: on a lossy link the transport hears a peer
// whose heartbeat waits behind a lost packet; that keeps it, for a while.
TEST_F(RoomDirectory, TheTransportsWordKeepsAPeerOnlyWhileItAlsoSendsMessages) {
  // The rules also run without a directory; null detaches the link.
  logic->SetDirectoryLink(nullptr);
  const SessionId quiet = Login();
  const SessionId mute = Login();
  // Six seconds being three timeouts makes one timeout 2 s and the limit of four timeouts 8 s. The
  // mute session last sent a message at login, so it is inside the limit after this loop and past
  // it, at 12 s, after the next.
  for (int i = 0; i < 60; ++i) {  // 6 s, three timeouts
    now += 100;
    logic->NoteHeard(quiet, now);
    logic->NoteHeard(mute, now);
    if (i % 10 == 0) Send(quiet, net::Ping{now});  // a heartbeat a second gets through
    logic->NoteCaughtUp(now);
    logic->Tick(now);
  }
  EXPECT_FALSE(transport.closed.contains(quiet));
  EXPECT_FALSE(transport.closed.contains(mute)) << "within four timeouts of its last message";
  for (int i = 0; i < 60; ++i) {
    now += 100;
    logic->NoteHeard(quiet, now);
    logic->NoteHeard(mute, now);
    if (i % 10 == 0) Send(quiet, net::Ping{now});
    logic->NoteCaughtUp(now);
    logic->Tick(now);
  }
  EXPECT_FALSE(transport.closed.contains(quiet));
  ASSERT_TRUE(transport.closed.contains(mute)) << "no message for 12 s: gone, whatever its transport says";
  EXPECT_EQ(transport.closed[mute], net::DisconnectReason::Timeout);
}

// A missing port becomes 6379 and a single trailing slash is accepted. Another scheme, an empty
// host, port 0, a port above 65535, a user name with password or a path after the port is refused,
// and a refusal must give its reason.
TEST(DirectoryUrl, OnlyRedisHostAndPortAreTaken) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"redis://127.0.0.1:6380", true, "127.0.0.1", 6380},
      {"redis://db.local", true, "db.local", 6379},
      {"redis://127.0.0.1:6380/", true, "127.0.0.1", 6380},
      {"http://127.0.0.1:6379", false, "", 0},
      {"redis://:6379", false, "", 0},
      {"redis://h:0", false, "", 0},
      {"redis://h:70000", false, "", 0},
      {"redis://user:pw@h:1", false, "", 0},
      {"redis://h:12/3", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host, why;
    uint16_t port = 0;
    EXPECT_EQ(server::ParseDirectoryUrl(c.url, host, port, why), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.url;
      EXPECT_EQ(port, c.port) << c.url;
    } else {
      EXPECT_FALSE(why.empty()) << c.url;
    }
  }
}

TEST(DirectoryKeys, NoVersionAndNamePairStandsForAnother) {
  using server::Directory;
  // Joined with a plain colon, both pairs would read "4:1:x" and two different rooms would share
  // one key.
  EXPECT_NE(Directory::FieldOf("4", "1:x"), Directory::FieldOf("4:1", "x"));
  // Joined with nothing between them, both pairs would read "4a".
  EXPECT_NE(Directory::FieldOf("", "4a"), Directory::FieldOf("4", "a"));
  // The version's length stands in front: 1, a colon, "4", then the name. A reader therefore knows
  // where the version ends, whatever characters either part holds.
  EXPECT_EQ(Directory::FieldOf("4", "crypt"), "1:4crypt");
}

}  // namespace
