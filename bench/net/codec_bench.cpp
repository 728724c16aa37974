// Encode and decode cost per message for what the server handles most (poses, remote
// calls, spawns) and for the largest ones it sends (a full room's JoinedRoom, a lobby
// list of 200 rooms). Decoding goes into a held message, as the server and the client
// do, so the figures are the steady state without allocation.
//
//   codec_bench [--iterations N] [--quick]
//
// Prints, per message, its size and the nanoseconds per encode and per decode (the best
// of five runs, so a busy machine shows up as noise rather than as a slower codec).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the optimiser from dropping work whose result is never read.
volatile size_t gSink = 0;

template <class Message>
struct Sample {
  const char* name;
  Message message;
};

std::vector<uint8_t> PoseBytes() {
  std::vector<uint8_t> out;
  net::EncodePose({{-706.76f, 47.f, -765.07f}, {0, 0.7071068f, 0, 0.7071068f}, 123456}, out);
  return out;
}

std::vector<uint8_t> CallArgs() {
  std::vector<uint8_t> out;
  const std::vector<net::Arg> args{int32_t{4}, net::Vec3{1, 2, 3}, std::string("ChatDeath")};
  if (!net::EncodeArgs(args, out)) std::abort();
  return out;
}

net::Properties PlayerProps() {
  return {{"playerId", int32_t{7}}, {"nickName", std::string("Player0007")}, {"IsDeath", false}, {"f", 1.5f}};
}

net::JoinedRoom FullRoom() {
  net::JoinedRoom m{true, false, "room-4821", 16, true, true, {{"Map", std::string("3")}}, {"Map"}, 2, 1, {}, {}};
  for (int32_t a = 1; a <= static_cast<int32_t>(net::limits::kMaxPlayersPerRoom); ++a) {
    m.players.push_back({a, "Player" + std::to_string(1000 + a), a % 5 == 0, PlayerProps()});
  }
  m.level = {true, 14, "OnlineGame"};
  return m;
}

net::RoomList LobbyList() {
  net::RoomList m{true, {}};
  for (int i = 0; i < 200; ++i) {
    m.rooms.push_back({"room-" + std::to_string(i), 2, 3, true, true, false, {{"Map", std::string("1")}}});
  }
  return m;
}

template <class Message>
double BestNs(int iterations, auto&& body) {
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    const auto start = Clock::now();
    for (int i = 0; i < iterations; ++i) body();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / iterations;
    best = std::min(best, ns);
  }
  return best;
}

template <class Message>
void Measure(const Sample<Message>& sample, int iterations) {
  const Message message = sample.message;
  std::vector<uint8_t> bytes;
  if (!net::Encode(message, bytes)) {
    std::fprintf(stderr, "%s does not encode\n", sample.name);
    std::exit(1);
  }
  // The big messages take longer each; keep every row near the same run time.
  const int n = std::max(1, iterations / static_cast<int>(1 + bytes.size() / 64));
  const double encodeNs = BestNs<Message>(n, [&] {
    (void)net::Encode(message, bytes);
    gSink = gSink + bytes.size();
  });
  Message held;
  const double decodeNs = BestNs<Message>(n, [&] {
    if (!net::Decode(bytes, held)) std::abort();
    gSink = gSink + held.index();
  });
  std::printf("%-22s %7zu bytes  encode %9.1f ns  decode %9.1f ns\n", sample.name, bytes.size(), encodeNs, decodeNs);
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 200000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      iterations = 200;
    } else if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: codec_bench [--iterations N] [--quick]\n");
      return 2;
    }
  }
  const auto pose = PoseBytes();
  const auto args = CallArgs();
  const Sample<net::ClientMessage> client[] = {
      {"SendState", net::SendState{1002, pose}},
      {"SendRpc", net::SendRpc{2001, "ReceiveMessage", net::RpcDelivery::AllBuffered, 0, args}},
      {"Spawn", net::Spawn{1001, "NetSpawnables/PlayerController", {1, 2, 3}, {0, 0, 0, 1}}},
      {"SetPlayerProperties", net::SetPlayerProperties{0, PlayerProps()}},
      {"Hello", net::Hello{net::kProtocolVersion, "4", "u-0123456789abcdef", "Player0007", std::string(32, 'f')}},
  };
  const Sample<net::ServerMessage> server[] = {
      {"StateReceived", net::StateReceived{2, 1002, pose}},
      {"RpcReceived", net::RpcReceived{3, 99000, 2001, "ReceiveMessage", args}},
      {"Spawned", net::Spawned{2, 100, 2001, "NetSpawnables/PlayerManager", {1, 2, 3}, {0, 0, 0, 1}}},
      {"JoinedRoom (16)", FullRoom()},
      {"RoomList (200)", LobbyList()},
  };
  for (const auto& s : client) Measure(s, iterations);
  for (const auto& s : server) Measure(s, iterations);
  return 0;
}
