// spooker-server: the room server that online play talks to.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>

#include "server/room_server.h"

namespace {

server::RoomServer* gServer = nullptr;

void OnSignal(int) {
  if (gServer) gServer->RequestStop();
}

}  // namespace

int main(int argc, char** argv) {
  server::ServerConfig config;
  std::string logLevel = "info";
  int port = config.port;

  CLI::App app{"spooker-server: lobby and rooms for online play"};
  app.add_option("--bind", config.bindAddress, "address to listen on")->capture_default_str();
  app.add_option("--port", port, "UDP port (0 picks a free one)")->capture_default_str()->check(CLI::Range(0, 65535));
  app.add_option("--max-ccu", config.maxCcu, "most users connected at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 4000));
  app.add_option("--max-rooms", config.maxRooms, "most rooms at once")->capture_default_str()->check(CLI::Range(1, 1000000));
  app.add_option("--log-level", logLevel, "debug, info, warning, error or off")->capture_default_str();
  app.add_option("--player-ttl-ms", config.playerTtlMs, "how long the slot of a player who left as inactive is kept")
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  const auto level = server::ParseLogLevel(logLevel);
  if (!level) {
    std::fprintf(stderr, "spooker-server: unknown log level \"%s\" (debug, info, warning, error, off)\n",
                 logLevel.c_str());
    return 2;
  }
  config.logLevel = *level;
  config.port = static_cast<uint16_t>(port);

  server::RoomServer roomServer(config);
  if (!roomServer.Start()) return 1;
  gServer = &roomServer;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  roomServer.Run();
  gServer = nullptr;
  return 0;
}
