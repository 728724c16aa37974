// Writes one encoded message of every kind into a directory: the fuzzer's starting
// corpus, so that it begins from well-formed packets and mutates from there.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "net/protocol.h"

// Builds the messages first, encodes each in turn and stops at the first refusal. The exit status
// is 2 for a wrong argument count, 1 when something would not encode and 0 once the last seed is
// handed to its file. Files written before a failure stay in the directory.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<uint8_t> args;
  // Encoded first because the two RPC messages below carry their arguments as bytes that are
  // already encoded. One value of each of several types goes in, including non-ASCII text and a
  // list of strings.
  if (!net::EncodeArgs(std::vector<net::Arg>{int32_t{3}, 1.5f, true, std::string("Ёж"), net::Vec3{1, 2, 3}, net::Quat{},
                                             std::vector<std::string>{"ChatDeath", "Player0001"}},
                       args)) {
    return 1;
  }
  // One set with a string, an integer, a float and a boolean, reused wherever a message takes
  // properties.
  const net::Properties props{{"Imp", std::string("2")}, {"playerId", int32_t{0}}, {"f", 0.5f}, {"IsDeath", true}};
  const net::PlayerInfo player{1, "Игрок", false, props};
  const std::vector<net::ClientMessage> client{
      net::Hello{net::kProtocolVersion, "4", "u-1", "Player0001", "0123abcd"},
      net::Ping{123},
      net::JoinLobby{},
      net::LeaveLobby{},
      net::CreateRoom{"4821", 3, true, true, props, {"Imp", "Map", "Dark"}, props},
      net::JoinRoom{"4821", props},
      net::LeaveRoom{true},
      net::SetNickName{"Ира"},
      net::SetPlayerProperties{0, props},
      net::SetRoomFlags{false, true},
      net::LoadLevel{14, "OnlineGame"},
      net::SendRpc{2001, "ReceiveMessage", net::RpcDelivery::OnePlayer, 2, args},
      net::Spawn{1001, "NetSpawnables/PlayerController", {-706.76434f, 47, -765.0764f}, {}},
      net::Despawn{1001},
      net::SendState{1002, {1, 2, 3, 4}},
  };
  const std::vector<net::ServerMessage> server{
      net::Welcome{net::kProtocolVersion, "u-1", "0123abcd", 5, "loopback", 500},
      net::Pong{1, 2},
      net::RoomList{true, {{"4821", 1, 3, true, true, false, props}, {"gone", 0, 0, false, false, true, {}}}},
      net::CreateRoomFailed{net::code::kAlreadyExists, "exists"},
      net::JoinedRoom{true, false, "4821", 3, true, true, props, {"Imp"}, 1, 1, {player, player}, {true, 14, ""}},
      net::JoinRoomFailed{net::code::kFull, "full"},
      net::PlayerEntered{player, true},
      net::PlayerLeft{2, true},
      net::MasterChanged{2},
      net::PlayerPropertiesChanged{1, props},
      net::NickNameChanged{1, "x"},
      net::RoomFlagsChanged{false, true},
      net::RpcReceived{1, 9, 2001, "SetPosition", args},
      net::Spawned{1, 9, 1001, "NetSpawnables/PlayerManager", {}, {}},
      net::Despawned{1001},
      net::LevelLoadRequested{1, 14, ""},
      net::StateReceived{1, 1002, {9}},
      net::OperationRefused{net::MsgKind::LoadLevel, net::code::kNotAllowed, "not the master"},
  };
  int n = 0;
  // The index runs on across the calls: the 15 client messages become seed-0 to seed-14, the 18
  // server messages seed-15 to seed-32, and the bare arguments seed-33. The temporary stream
  // closes its file at the end of the statement. The directory must already exist, since ofstream
  // creates files but not directories.
  auto write = [&](const std::vector<uint8_t>& bytes) {
    std::ofstream(dir + "/seed-" + std::to_string(n++), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  std::vector<uint8_t> bytes;
  for (const auto& m : client) {
    if (!net::Encode(m, bytes)) return 1;
    write(bytes);
  }
  for (const auto& m : server) {
    if (!net::Encode(m, bytes)) return 1;
    write(bytes);
  }
  // The arguments also go out without a message around them, because the decoder fuzz target
  // passes its whole input to DecodeArgs too.
  write(args);
  return 0;
}
