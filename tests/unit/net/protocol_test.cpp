// The wire encoding: every message survives a round trip, and every way a packet can be
// wrong is refused with a reason instead of being half-read.
#include "net/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>

namespace net {
namespace {

// Takes ints so that message kinds, hex bytes and character literals can stand in one list. Each
// is cut to its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// An RPC message carries its arguments as bytes that are already encoded, so the samples build
// them here first. The check is an EXPECT because gtest's ASSERT cannot be used in a function that
// returns a value.
std::vector<uint8_t> ArgsOf(std::vector<Arg> args) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(EncodeArgs(args, out));
  return out;
}

// One filled-in instance of every message, with the awkward values: negative and large
// numbers, Cyrillic text, empty strings where allowed, nested tables.
std::vector<ClientMessage> ClientSamples() {
  // Holds one value each of int, string, float and bool, and is shared by the samples that carry
  // properties.
  Properties props{{"playerId", int32_t{-7}}, {"nickName", std::string("Игрок")}, {"f", 1.5f}, {"IsDeath", true}};
  return {
      Hello{kProtocolVersion, "4", "", "Player0042", ""},
      Hello{kProtocolVersion, "4", "u-0123", "Игрок", std::string(limits::kMaxResumeToken, 'f')},
      Ping{0xFFFFFFFFu},
      JoinLobby{},
      LeaveLobby{},
      CreateRoom{"abc", 3, false, true, {{"Imp", std::string("2")}, {"Map", std::string("0")}}, {"Imp", "Map"}, props},
      JoinRoom{"4821", {}},
      JoinRoom{"4821", {}, true},
      LeaveRoom{true},
      SetNickName{""},
      SetPlayerProperties{0, props},
      SetRoomFlags{false, std::nullopt},
      SetRoomFlags{std::nullopt, true},
      RemovePlayer{2},
      LoadLevel{14, ""},
      LoadLevel{-1, "OnlineGame"},
      SendRpc{2001, "ReceiveMessage", RpcDelivery::AllBuffered, 0,
              ArgsOf({std::vector<std::string>{"ChatDeath", "Player0001"}})},
      SendRpc{5, "KickPlayer", RpcDelivery::OnePlayer, 3, {}},
      SendRpc{8, "DoorOpen", RpcDelivery::AllViaServer, 0, {}},
      SendRpc{9, "EnableMap", RpcDelivery::AllBufferedViaServer, 0, {}},
      Spawn{1001, "NetSpawnables/PlayerController", {-706.76434f, 47, -765.0764f}, {0, 0.7f, 0, 0.7f}},
      Despawn{1001},
      SendState{1002, Bytes({1, 2, 3, 0, 255})},
  };
}

// The two players differ in each field, one with properties and one without, and both sit inside
// `JoinedRoom`, so a list of structures within a message is covered as well.
std::vector<ServerMessage> ServerSamples() {
  PlayerInfo p1{1, "Player0001", false, {{"actorNumber", int32_t{1}}}};
  PlayerInfo p2{2, "Ира", true, {}};
  return {
      Welcome{kProtocolVersion, "u-0123456789abcdef", "0a1b2c", 123456, "loopback", 500},
      Pong{1, 2},
      LobbyJoined{},
      LobbyLeft{},
      RoomList{true,
               {{"abc", 1, 3, true, true, false, {{"Imp", std::string("3")}}}, {"gone", 0, 3, false, true, true, {}}}},
      CreateRoomFailed{code::kAlreadyExists, "a room with that name exists"},
      JoinedRoom{
          true, false, "abc", 3, true, false, {{"Dark", std::string("1")}}, {"Dark"}, 2, 1, {p1, p2}, {true, 14, ""}},
      JoinRoomFailed{code::kFull, "full"},
      LeftRoom{},
      PlayerEntered{p2, true},
      PlayerLeft{3, true},
      MasterChanged{2},
      PlayerPropertiesChanged{2, {{"isVisible", false}}},
      NickNameChanged{2, "new"},
      RoomFlagsChanged{false, true},
      RpcReceived{3, 99, 7, "SetPosition", ArgsOf({int32_t{4}, Vec3{1, 2, 3}, Quat{0, 0, 0, 1}})},
      RpcReceived{1, 100, 8, "DoorOpen", {}, true},
      Spawned{2, 100, 2001, "NetSpawnables/PlayerManager", {}, {}},
      Despawned{2001},
      LevelLoadRequested{1, 14, ""},
      StateReceived{2, 2002, Bytes({9, 9})},
      OperationRefused{MsgKind::LoadLevel, code::kNotAllowed, "only the room master loads a level"},
      Redirect{MsgKind::JoinRoom, "127.0.0.2", 5057},
  };
}

// Works for either direction, since `Message` is the variant of client or of server messages. Each
// sample is encoded, decoded and compared, then spoiled by cutting and by lengthening. A failed
// ASSERT leaves this helper, so the samples after it are not tried.
template <class Message>
void ExpectRoundTrip(const std::vector<Message>& samples) {
  for (const auto& sample : samples) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Encode(sample, bytes)) << MsgKindName(KindOf(sample));
    // Comparing the two bools checks both ways: a state message on another channel fails, and so
    // does any other kind on the unreliable one.
    EXPECT_EQ(ChannelOf(KindOf(sample)) == kChannelUnreliable,
              KindOf(sample) == MsgKind::SendState || KindOf(sample) == MsgKind::StateReceived);
    Message decoded;
    const DecodeResult result = Decode(bytes, decoded);
    ASSERT_TRUE(result) << MsgKindName(KindOf(sample)) << ": " << DecodeErrorName(result.error) << " at "
                        << result.field;
    EXPECT_EQ(KindOf(decoded), KindOf(sample));
    EXPECT_TRUE(decoded == sample) << MsgKindName(KindOf(sample)) << " decoded to something else";

    // Every strict prefix is a truncated packet, never a shorter valid one (messages
    // without fields have no prefix but the empty packet).
    for (size_t n = 0; n < bytes.size(); ++n) {
      // `Ping{0xFFFFFFFF}`, for example, is a kind byte and a five-byte varint, so it is cut at
      // lengths 0 to 5 and each must fail.
      Message cut;
      EXPECT_FALSE(Decode(std::span(bytes).first(n), cut)) << MsgKindName(KindOf(sample)) << " cut at " << n;
    }
    std::vector<uint8_t> longer = bytes;
    // Even a single zero byte must be refused, so a decoder has to account for the whole packet
    // and not just for the fields it knows.
    longer.push_back(0);
    Message extra;
    EXPECT_EQ(Decode(longer, extra).error, DecodeError::TrailingBytes) << MsgKindName(KindOf(sample));
  }
}

TEST(NetProtocol, EveryClientMessageRoundTripsAndRefusesCutsAndTails) { ExpectRoundTrip(ClientSamples()); }
TEST(NetProtocol, EveryServerMessageRoundTripsAndRefusesCutsAndTails) { ExpectRoundTrip(ServerSamples()); }

// The samples above are the round trip's only cover: a kind added to the message list
// without one fails here instead of going untested.
TEST(NetProtocol, EveryKindInTheListHasARoundTripSample) {
  // A set, because several kinds have more than one sample and one is enough here.
  std::set<MsgKind> sampled;
  for (const auto& m : ClientSamples()) sampled.insert(KindOf(m));
  for (const auto& m : ServerSamples()) sampled.insert(KindOf(m));
// The message lists call this macro once for each message. `T` is both the struct's name and its
// `MsgKind` enumerator; `value` is not needed here. The semicolon belongs to the macro because the
// lists are expanded without one of their own.
#define NET_EXPECT_SAMPLE(T, value) EXPECT_TRUE(sampled.contains(MsgKind::T)) << #T " has no round-trip sample";
  NET_CLIENT_MESSAGES(NET_EXPECT_SAMPLE)
  NET_SERVER_MESSAGES(NET_EXPECT_SAMPLE)
#undef NET_EXPECT_SAMPLE
}

// The second message has fewer entries and a shorter text under a key already held. Appending to
// the old list or merging by key would leave "a" behind. `bytes` is reused too, so `Encode` must
// replace what the buffer held, or the second decode would fail.
TEST(NetProtocol, DecodingIntoAHeldMessageReplacesEveryField) {
  ClientMessage held;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Encode(ClientMessage{SetPlayerProperties{0, {{"a", 1}, {"b", std::string("long text value")}}}}, bytes));
  ASSERT_TRUE(Decode(bytes, held));
  ASSERT_TRUE(Encode(ClientMessage{SetPlayerProperties{0, {{"b", std::string("x")}}}}, bytes));
  ASSERT_TRUE(Decode(bytes, held));
  const auto& m = std::get<SetPlayerProperties>(held);
  ASSERT_EQ(m.changes.size(), 1u);
  EXPECT_EQ(m.changes[0].first, "b");
  EXPECT_EQ(std::get<std::string>(m.changes[0].second), "x");
}

// A packet sent the wrong way is refused at its kind byte and never read as some message of the
// other side.
TEST(NetProtocol, DirectionIsPartOfTheKind) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(Encode(ServerMessage{Welcome{}}, bytes));
  ClientMessage asClient;
  EXPECT_EQ(Decode(bytes, asClient).error, DecodeError::UnknownKind);
  ASSERT_TRUE(Encode(ClientMessage{Ping{}}, bytes));
  ServerMessage asServer;
  EXPECT_EQ(Decode(bytes, asServer).error, DecodeError::UnknownKind);
}

TEST(NetProtocol, HelloOfAnotherProtocolVersionStillNamesItsVersion) {
  // A future client may lay out the rest of its Hello differently.
  auto bytes = Bytes({static_cast<int>(MsgKind::Hello), 0x09, 0x00, 0xFF, 0xFF, 0xFF});
  ClientMessage m;
  ASSERT_TRUE(Decode(bytes, m));
  // The version comes from the bytes right after the kind. The 0xFF bytes behind it belong to a
  // layout this decoder does not know, so they are neither parsed nor reported as trailing.
  EXPECT_EQ(std::get<Hello>(m).protocolVersion, 9);
}

// Each case is meant to have one fault, so that the reason is tested and not just the refusal.
// When adding one, keep the rest of the packet well formed, or an earlier check may answer first.
TEST(NetProtocol, MalformedPacketsAreRefusedWithAReason) {
  const int kCreate = static_cast<int>(MsgKind::CreateRoom);
  const int kPing = static_cast<int>(MsgKind::Ping);
  const int kLeave = static_cast<int>(MsgKind::LeaveRoom);
  const int kNick = static_cast<int>(MsgKind::SetNickName);
  const int kProps = static_cast<int>(MsgKind::SetPlayerProperties);
  const int kFlags = static_cast<int>(MsgKind::SetRoomFlags);
  const int kRpc = static_cast<int>(MsgKind::SendRpc);
  const int kLoad = static_cast<int>(MsgKind::LoadLevel);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    DecodeError error;
  };
  // Starts with a valid kind so that the size is what gets refused. Without the size check it
  // would read as a ping of 0 with a long tail and give `TrailingBytes`.
  std::vector<uint8_t> oversized(limits::kMaxClientMessageBytes + 1, 0);
  oversized[0] = static_cast<uint8_t>(kPing);
  // A kind byte, a length of 33 and all 33 letters: the text is complete, so the refusal comes
  // from the bound and not from missing bytes.
  std::vector<uint8_t> longName = Bytes({kNick, 33});
  longName.resize(2 + 33, 'a');
  // A varint holds seven bits a byte, so the fifth starts at bit 28 and 0x1F there reaches bit 32,
  // one too many. A property is a key length, the key, a value tag and the value: in "same key
  // twice" a count of 2 is followed by 1, 'a', tag 2 for a bool, and 1, then the same key with 0.
  // The overlong slash is U+002F spread over two bytes, which UTF-8 forbids.
  const Case cases[] = {
      {"empty packet", {}, DecodeError::Empty},
      {"unknown kind", Bytes({200}), DecodeError::UnknownKind},
      {"kind zero", Bytes({0}), DecodeError::UnknownKind},
      {"over the message size", oversized, DecodeError::TooLong},
      {"varint past 32 bits", Bytes({kPing, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}), DecodeError::BadValue},
      {"varint that never ends", Bytes({kPing, 0x80, 0x80}), DecodeError::Truncated},
      {"bool that is 2", Bytes({kLeave, 2}), DecodeError::BadValue},
      {"nickname over its bound", longName, DecodeError::TooLong},
      {"string longer than the packet", Bytes({kNick, 5, 'a'}), DecodeError::Truncated},
      {"invalid UTF-8", Bytes({kNick, 2, 0xC3, 0x28}), DecodeError::BadText},
      {"overlong UTF-8 slash", Bytes({kNick, 2, 0xC0, 0xAF}), DecodeError::BadText},
      {"UTF-16 surrogate", Bytes({kNick, 3, 0xED, 0xA0, 0x80}), DecodeError::BadText},
      {"empty room name", Bytes({kCreate, 0, 3, 1, 1, 0, 0, 0}), DecodeError::BadText},
      // A count that promises far more entries than bytes follow must fail before any
      // allocation of that size.
      {"property count over its bound", Bytes({kProps, 0, 17}), DecodeError::TooLong},
      {"property count past the packet", Bytes({kProps, 0, 10, 1, 'a', 0, 0}), DecodeError::Truncated},
      {"unknown value tag", Bytes({kProps, 0, 1, 1, 'a', 9, 0}), DecodeError::BadValue},
      {"same key twice", Bytes({kProps, 0, 2, 1, 'a', 2, 1, 1, 'a', 2, 0}), DecodeError::BadValue},
      {"empty key", Bytes({kProps, 0, 1, 0, 2, 1, 0}), DecodeError::BadText},
      {"room flag value without presence", Bytes({kFlags, 2}), DecodeError::BadValue},
      {"unknown delivery", Bytes({kRpc, 2, 1, 'M', 5, 0, 0}), DecodeError::BadValue},
      {"empty method", Bytes({kRpc, 2, 0, 0, 0, 0}), DecodeError::BadText},
      {"level without index or name", Bytes({kLoad, 1, 0}), DecodeError::BadValue},
  };
  for (const auto& c : cases) {
    ClientMessage m;
    const DecodeResult result = Decode(c.bytes, m);
    EXPECT_EQ(result.error, c.error) << c.what << " (got " << DecodeErrorName(result.error) << " at " << result.field
                                     << ")";
  }
}

TEST(NetProtocol, ArgumentsOfEveryTypeRoundTrip) {
  // The smallest int32 is written as a subtraction because 2147483648 on its own does not fit an
  // int.
  const std::vector<Arg> args{int32_t{-2147483647 - 1},
                              3.25f,
                              true,
                              std::string("Ёлка"),
                              Vec3{1, -2, 3},
                              Quat{0.1f, 0.2f, 0.3f, 0.9f},
                              std::vector<std::string>{"ChatDeath", ""}};
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(EncodeArgs(args, bytes));
  EXPECT_TRUE(ValidateArgs(bytes));
  std::vector<Arg> back;
  ASSERT_TRUE(DecodeArgs(bytes, back));
  EXPECT_EQ(back, args);

  std::vector<uint8_t> none;
  ASSERT_TRUE(EncodeArgs({}, none));
  // No arguments still take one byte, the count 0. A buffer with no bytes at all is something else
  // and is refused in the next test.
  EXPECT_EQ(none, Bytes({0}));
}

TEST(NetProtocol, MalformedArgumentsAreRefusedByBothCheckers) {
  // The layout is a count, then a tag and a value for each argument. `{1, 4, 0, 0, 0}` promises
  // one argument with tag 4, a Vec3, but has three bytes where three floats belong.
  const std::vector<uint8_t> cases[] = {
      {},                      // not even a count
      Bytes({1}),              // one argument promised, none there
      Bytes({1, 7, 0}),        // unknown tag
      Bytes({1, 2, 5}),        // bool 5
      Bytes({1, 4, 0, 0, 0}),  // a Vec3 cut short
      Bytes({1, 3, 3, 'a'}),   // a string cut short
      Bytes({1, 6, 17}),       // a list over its bound
      Bytes({17}),             // too many arguments
      Bytes({1, 0, 1, 0}),     // a byte left over
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(ValidateArgs(bytes));
    // Starts with an element so that the check for emptiness shows `DecodeArgs` clearing its
    // output when it fails.
    std::vector<Arg> out{int32_t{1}};
    EXPECT_FALSE(DecodeArgs(bytes, out));
    EXPECT_TRUE(out.empty());
  }
  std::vector<uint8_t> big(limits::kMaxArgsBytes + 1, 0);
  EXPECT_FALSE(ValidateArgs(big));
}

TEST(NetProtocol, EncoderRefusesWhatTheDecoderWould) {
  // Filled beforehand for the same reason: a refused message must leave an empty buffer, so that
  // no stale or half-written packet can be sent by mistake.
  std::vector<uint8_t> out{1, 2, 3};
  CreateRoom longName;
  longName.name = std::string(limits::kMaxRoomName + 1, 'a');
  EXPECT_FALSE(Encode(ClientMessage{longName}, out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(Encode(ClientMessage{JoinRoom{"", {}}}, out));
  Properties many;
  // The `<=` makes one property more than allowed. Each key is a different letter, so the count is
  // refused and not a repeated key, which has its own case below.
  for (size_t i = 0; i <= limits::kMaxProperties; ++i)
    many.emplace_back(std::string(1, static_cast<char>('a' + i)), int32_t(i));
  EXPECT_FALSE(Encode(ClientMessage{SetPlayerProperties{0, many}}, out));
  EXPECT_FALSE(Encode(ClientMessage{SetPlayerProperties{0, {{"a", 1}, {"a", 2}}}}, out));
  // The byte 0xFF occurs nowhere in valid UTF-8.
  EXPECT_FALSE(Encode(ClientMessage{SetNickName{"\xFF"}}, out));
  std::vector<uint8_t> args;
  EXPECT_FALSE(EncodeArgs(std::vector<Arg>{std::string(limits::kMaxArgString + 1, 'x')}, args));
  EXPECT_TRUE(args.empty());
  EXPECT_FALSE(Encode(ClientMessage{SendState{1, std::vector<uint8_t>(limits::kMaxStateBytes + 1)}}, out));
}

// Text from a peer may hold line breaks or terminal codes, so control bytes and bytes outside
// ASCII become `\x` escapes, and quotes and backslashes get a backslash. Escaping goes byte by
// byte: one Cyrillic letter gives two escapes. With a limit of 3, "abcdef" is cut to "abc" and the
// dots stand outside the quotes, where they cannot be taken for part of the text.
TEST(NetProtocol, LogTextIsEscapedAndBounded) {
  EXPECT_EQ(EscapeForLog("Player0001"), "\"Player0001\"");
  EXPECT_EQ(EscapeForLog("a\nb\x1b[31m\"\\"), "\"a\\x0ab\\x1b[31m\\\"\\\\\"");
  EXPECT_EQ(EscapeForLog("\xD0\x98"), "\"\\xd0\\x98\"");
  EXPECT_EQ(EscapeForLog("abcdef", 3), "\"abc\"...");
}

TEST(NetProtocol, CleanNamesAreTextWithoutControls) {
  EXPECT_TRUE(IsCleanName("abc 123"));
  EXPECT_TRUE(IsCleanName("Игрок"));
  // Empty counts as clean; whether a name may be empty is up to each message. A nickname may, as
  // the samples show, while a room name may not.
  EXPECT_TRUE(IsCleanName(""));
  EXPECT_FALSE(IsCleanName("a\tb"));
  EXPECT_FALSE(IsCleanName("a\x7f"));
  EXPECT_FALSE(IsCleanName("\xC2\x85"));  // NEL, a C1 control
  // The literal is in two pieces because a hex escape takes in as many hex digits as follow, and
  // a, b and c are hex digits.
  EXPECT_FALSE(
      IsCleanName("\xE2\x80\xAE"
                  "abc"));  // right-to-left override
  EXPECT_FALSE(IsCleanName("\xFF"));
}

TEST(NetProtocol, KindsAndNamesComeFromOneList) {
  EXPECT_EQ(MsgKindName(MsgKind::Hello), "Hello");
  EXPECT_EQ(MsgKindName(MsgKind::OperationRefused), "OperationRefused");
  // These numbers travel in the packets, so a changed one would make builds misread each other.
  // They need not be consecutive: there are 22 server messages, yet `Welcome` is 64 and `Redirect`
  // 120.
  EXPECT_EQ(static_cast<int>(MsgKind::SendState), 15);
  EXPECT_EQ(static_cast<int>(MsgKind::Welcome), 64);
  EXPECT_EQ(static_cast<int>(MsgKind::RemovePlayer), 16);
  EXPECT_EQ(static_cast<int>(MsgKind::Redirect), 120);
  // Adding or dropping a message changes these sizes, so the counts here have to be updated along
  // with the list.
  EXPECT_EQ(std::variant_size_v<ClientMessage>, 16u);
  EXPECT_EQ(std::variant_size_v<ServerMessage>, 22u);
  EXPECT_EQ(KindOf(ServerMessage{OperationRefused{}}), MsgKind::OperationRefused);
}

TEST(NetProtocol, PosesRoundTripAndRefuseWhatNoMapHolds) {
  // The rotation is a quarter turn about y with unit length, and the last field is a large 32-bit
  // number that would show any loss of bits.
  const Pose pose{{-706.76434f, 47, -765.0764f}, {0, 0.7071068f, 0, 0.7071068f}, 0xFFFFFF01u};
  std::vector<uint8_t> bytes;
  EncodePose(pose, bytes);
  EXPECT_EQ(bytes.size(), kPoseBytes);
  Pose back;
  ASSERT_TRUE(DecodePose(bytes, back));
  EXPECT_EQ(back, pose);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Besides values that are not finite, these are a finite position too far out, a zero
  // quaternion, which describes no rotation, and a component of 1e20, whose square overflows a
  // float.
  const Pose bad[] = {
      {{nan, 0, 0}, {}},
      {{0, inf, 0}, {}},
      {{0, 0, -inf}, {}},
      {{2e6f, 0, 0}, {}},
      {{0, 0, 0}, {nan, 0, 0, 1}},
      {{0, 0, 0}, {0, 0, 0, 0}},
      {{0, 0, 0}, {0, 0, 0, 1e20f}},
      {{0, 0, 0}, {inf, 0, 0, 1}},
  };
  for (const Pose& p : bad) {
    EncodePose(p, bytes);
    // Starts as a good pose, so the comparison shows it untouched. This differs from `DecodeArgs`,
    // which empties its output on failure.
    Pose out = pose;
    EXPECT_FALSE(DecodePose(bytes, out)) << p.position.x << " " << p.rotation.w;
    EXPECT_EQ(out, pose) << "a refused pose leaves the old one";
  }
  // The buffer still holds the last bad pose. Encoding a good one first makes the missing byte the
  // sole reason for the refusal.
  EncodePose(pose, bytes);
  bytes.pop_back();
  EXPECT_FALSE(DecodePose(bytes, back));
}

// Each actor has a block of a thousand ids, so the owner is the id divided by 1000 and rounded
// down: 2999 gives 2. Ids below 1000 give 0, which is no player's number in the samples above.
TEST(NetProtocol, ViewIdsBelongToTheirActor) {
  EXPECT_EQ(ViewOwnerActor(7), 0);
  EXPECT_EQ(ViewOwnerActor(1001), 1);
  EXPECT_EQ(ViewOwnerActor(2999), 2);
}

}  // namespace
}  // namespace net
