#include "app/boot_network.h"

#include <charconv>
#include <memory>
#include <string>

#include "net/protocol.h"
#include "platform/log.h"
#include "server/room_server.h"
#include "services/network/network_client.h"

namespace {

// Owns the client and the embedded server and runs the client in the engine's frame.
// The client goes first when the engine shuts down, so its goodbye reaches a server
// that is still there.
class OnlineSystem final : public EngineSystem {
 public:
  OnlineSystem(NetworkClientOptions options, uint16_t embeddedPort, bool mayEmbed) : embeddedPort_(embeddedPort) {
    if (mayEmbed) options.whenNothingAnswers = [this] { return StartEmbeddedServer(); };
    client_ = std::make_unique<NetworkClient>(std::move(options));
  }
  ~OnlineSystem() override {
    client_.reset();
    if (server_) server_->StopThread();
  }

  NetworkClient& client() { return *client_; }

  void PollEvents() override { client_->Pump(); }
  void BeginFrame() override { client_->DeliverHeld(); }
  void EndFrame() override { client_->Flush(); }
  void OnSceneLoaded(Scene& scene) override { client_->SceneLoaded(scene); }

 private:
  bool StartEmbeddedServer() {
    if (server_) return false;  // it is ours and still did not answer: nothing more to try
    server::ServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = embeddedPort_;
    config.logLevel = server::LogLevel::Info;
    config.log = [](server::LogLevel level, std::string_view line) {
      Log::Write(level >= server::LogLevel::Error     ? LogLevel::Error
                 : level >= server::LogLevel::Warning ? LogLevel::Warning
                                                      : LogLevel::Info,
                 line);
    };
    auto s = std::make_unique<server::RoomServer>(config);
    if (!s->StartThread()) {
      // Another game on this machine took the port a moment ago: try it once more.
      Log::Info("NET: the embedded server's port " + std::to_string(embeddedPort_) + " is taken; joining that one");
      return true;
    }
    Log::Info("NET: nothing answered on loopback; hosting the room server on 127.0.0.1:" +
              std::to_string(embeddedPort_));
    server_ = std::move(s);
    return true;
  }

  uint16_t embeddedPort_;
  std::unique_ptr<server::RoomServer> server_;
  std::unique_ptr<NetworkClient> client_;
};

}  // namespace

NetworkClient& InstallNetwork(Engine& engine, const GameSettingsConfig& settings) {
  NetworkClientOptions options;
  options.label = "game";
  const uint16_t embeddedPort = settings.serverPort > 0 && settings.serverPort <= 65535
                                    ? static_cast<uint16_t>(settings.serverPort)
                                    : net::kDefaultPort;
  bool mayEmbed = true;
  if (!settings.server.empty()) {
    // "host:port", checked when the settings were read.
    const size_t colon = settings.server.rfind(':');
    int port = 0;
    const char* digits = settings.server.data() + colon + 1;
    std::from_chars(digits, settings.server.data() + settings.server.size(), port);
    options.host = settings.server.substr(0, colon);
    options.port = static_cast<uint16_t>(port);
    mayEmbed = false;
  } else {
    options.host = "127.0.0.1";
    options.port = embeddedPort;
    // Loopback answers at once when something listens; no need to wait long.
    options.connectTimeout = 0.5;
  }
  auto system = std::make_unique<OnlineSystem>(std::move(options), embeddedPort, mayEmbed);
  OnlineSystem& online = *system;
  engine.AddSystem(std::move(system));
  ServiceSet services = engine.services();
  services.network = &online.client();
  engine.InstallServices(services);
  return online.client();
}
