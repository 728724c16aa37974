#pragma once
// Settings whose values are ours rather than the game's rules: web pages, the ad game
// id, the pinged address, the room server, the graphics API. Read once at start from
// assets/config/settings.json, a settings.json in the data directory, then the
// environment (SPOOKER_PING_ADDRESS, SPOOKER_SERVER).

#include <string>

struct GameSettingsConfig {
  std::string privacyPolicyUrl;
  std::string storePageUrl;      // the game's page in the store
  std::string developerPageUrl;  // the developer's page in the store
  std::string adGameId;
  std::string pingAddress;
  std::string server;  // "host:port"; empty: embedded server on loopback
  int serverPort = 0;
  std::string graphics = "gl";  // "gl": desktop OpenGL 3.3; "gles": OpenGL ES 3.0 (as --gles)
};

const GameSettingsConfig& Settings();
