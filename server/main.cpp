// spooker-server: the room server that online play talks to.
#include <CLI/CLI.hpp>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "server/directory.h"
#include "server/metrics.h"
#include "server/room_server.h"

namespace {

// Null except from a successful Start to the return of Run, so a signal outside that span finds
// nothing to stop. It points at main's local roomServer and does not own it.
server::RoomServer* gServer = nullptr;

void OnSignal(int) {
  if (gServer) gServer->RequestStop();
}

// Every bad command line ends here: one line naming the input, and exit code 2.
[[noreturn]] void Refuse(const std::string& line) {
  std::fprintf(stderr, "spooker-server: %s\n", line.c_str());
  // std::exit does not run the destructors of main's locals, so Refuse belongs before roomServer
  // is built. Code 2 stays apart from the 1 that main returns when Start fails.
  std::exit(2);
}

// The input as the message shows it: escaped and never longer than a line.
std::string Shown(const std::string& text) { return net::EscapeForLog(text, 32); }

// A whole decimal number within [min, max], or a refusal naming the flag.
int64_t ParseCount(const std::string& flag, const std::string& text, int64_t min, int64_t max) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no leading blank or plus sign and stops at the first character that is no
  // digit: "12x" yields 12 but leaves ptr short of end, so it is refused below. "-5" does parse
  // and is left to the range check.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A number too big for int64_t is still well formed, so it passes this test and gets the message
  // about the range instead.
  if (text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) || ptr != end) {
    Refuse(flag + ": " + Shown(text) + " is not a whole number");
  }
  // ec has to be tested again because from_chars leaves value at 0 on overflow, and 0 would pass
  // wherever min is 0.
  if (ec == std::errc::result_out_of_range || value < min || value > max) {
    Refuse(flag + ": " + Shown(text) + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")");
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  server::ServerConfig config;
  std::string logLevel = "info";
  // Numbers are bound as text so that ParseCount judges them and words the refusal. Each starts
  // from config's own default, and a flag that is not given still goes through ParseCount with
  // that text, so a default must lie within its flag's range.
  std::string port = std::to_string(config.port);
  std::string maxCcu = std::to_string(config.maxCcu);
  std::string maxRooms = std::to_string(config.maxRooms);
  std::string perAddress = std::to_string(config.maxSessionsPerAddress);
  std::string playerTtl = std::to_string(config.playerTtlMs);
  std::string coalesceTick = std::to_string(config.coalesceTickUs);

  CLI::App app{"spooker-server: lobby and rooms for online play"};
  app.add_option("--bind", config.bindAddress, "IPv4 address to listen on")->capture_default_str();
  app.add_option("--port", port, "UDP port, 0 to 65535 (0 picks a free one)")->capture_default_str();
  app.add_option("--max-ccu", maxCcu, "most users connected at once, 1 to 4000")->capture_default_str();
  app.add_option("--max-rooms", maxRooms, "most rooms at once, 1 to 1000000")->capture_default_str();
  app.add_option("--max-per-address", perAddress, "most connections from one address, 0 for no bound")
      ->capture_default_str();
  app.add_option("--directory", config.directory,
                 "redis://host:port of the room directory shared with other servers; none by default");
  app.add_option("--advertise", config.advertiseHost,
                 "the address other servers send clients to for this one (default: --bind)");
  app.add_option("--metrics", config.metrics,
                 "host:port to serve the monitoring text format on, e.g. 127.0.0.1:9105; off by default");
  app.add_option("--log-level", logLevel, "debug, info, warning, error or off")->capture_default_str();
  app.add_option("--player-ttl-ms", playerTtl, "how long the slot of a player who left as inactive is kept")
      ->capture_default_str();
  app.add_option("--coalesce-tick-us", coalesceTick,
                 "hold what goes to each client and send it every this many microseconds, 0 to 5000 (0: at once); "
                 "adds up to a tick of latency")
      ->capture_default_str();
  try {
    // CLI11 derives both help requests from ParseError, so they must be caught before it;
    // otherwise --help would end in Refuse with code 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    // CLI11's own exit codes mean nothing to a caller; its text names the flag.
    std::string what = e.what();
    // Refuse prints a single line, so line breaks inside CLI11's text become blanks.
    for (char& c : what) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    Refuse(what + " (see --help)");
  }

  // The bounds also keep the casts lossless: 65535 is the most a uint16_t holds.
  config.port = static_cast<uint16_t>(ParseCount("--port", port, 0, 65535));
  config.maxCcu = static_cast<int>(ParseCount("--max-ccu", maxCcu, 1, 4000));
  config.maxRooms = static_cast<int>(ParseCount("--max-rooms", maxRooms, 1, 1000000));
  config.maxSessionsPerAddress = static_cast<int>(ParseCount("--max-per-address", perAddress, 0, 4000));
  config.playerTtlMs = static_cast<uint32_t>(ParseCount("--player-ttl-ms", playerTtl, 0, 3600000));
  config.coalesceTickUs = static_cast<uint32_t>(ParseCount("--coalesce-tick-us", coalesceTick, 0, 5000));
  const auto level = server::ParseLogLevel(logLevel);
  if (!level) Refuse("--log-level: " + Shown(logLevel) + " is not one of debug, info, warning, error, off");
  config.logLevel = *level;
  if (std::string why; !server::CheckBindAddress(config.bindAddress, why)) Refuse("--bind: " + why);
  // Empty means off and must skip the check, which would refuse it for having no colon.
  if (std::string why; !config.metrics.empty() && !server::ParseMetricsAddress(config.metrics, why)) {
    Refuse("--metrics: " + why);
  }
  // The directory's credentials come from the environment, never from the command line
  // (which every user of the machine can read).
  if (const char* user = std::getenv("SPOOKER_DIRECTORY_USER")) config.directoryUser = user;
  // getenv gives null for an unset variable, and config then keeps what it had.
  if (const char* password = std::getenv("SPOOKER_DIRECTORY_PASSWORD")) config.directoryPassword = password;
  if (!config.directory.empty()) {
    std::string host, why;
    uint16_t redisPort = 0;
    // Only the verdict counts here: host and redisPort are dropped, and config keeps the URL as
    // text.
    if (!server::ParseDirectoryUrl(config.directory, host, redisPort, why)) Refuse("--directory: " + why);
    const std::string advertised = config.advertiseHost.empty() ? config.bindAddress : config.advertiseHost;
    if (advertised == "0.0.0.0") Refuse("--directory: a server bound to 0.0.0.0 needs --advertise with its address");
  }

  server::RoomServer roomServer(config);
  if (!roomServer.Start()) return 1;
  // Set before the handlers are installed, so that the first signal they catch finds the server.
  gServer = &roomServer;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  roomServer.Run();
  // Cleared before roomServer is destroyed at the end of main, so a late signal does not reach a
  // dead object.
  gServer = nullptr;
  return 0;
}
