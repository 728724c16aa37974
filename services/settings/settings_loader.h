#pragma once
// Reads GameSettingsConfig once at start, in three layers, each overriding the last:
//   1. the shipped defaults, assets/config/settings.json (every member required);
//   2. <data dir>/settings.json, when present (any subset of the members);
//   3. the environment: SPOOKER_PING_ADDRESS (an IPv4 address) and SPOOKER_SERVER
//      ("host:port"); a variable that is empty counts as unset.
// Members: privacyPolicyUrl, storePageUrl, developerPageUrl (http or https addresses),
// adGameId, pingAddress (IPv4), server ("" for the embedded server, else "host:port"),
// serverPort (1..65535, the embedded server's port on loopback), graphics ("gl" or
// "gles").
//
// A file that is not valid JSON, has a member of the wrong type or value, or a member we
// do not know is an error that names the file and the member or position; the game
// turns it into a message and exit status 2 rather than run half-configured.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings.h"

struct SettingsResult {
  bool ok = false;
  std::string message;  // what is wrong and where, when !ok
  GameSettingsConfig config;
};

// Looks up an environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The real process environment.
std::optional<std::string> ProcessEnvironment(std::string_view name);

SettingsResult LoadGameSettings(const std::filesystem::path& defaultsFile, const std::filesystem::path& overrideFile,
                                const EnvironmentLookup& environment);

// One layer from JSON text onto `base`; `sourceName` names it in messages. With
// `requireAll` every member must be present (the defaults file).
SettingsResult ApplySettingsJson(std::string_view jsonText, std::string_view sourceName, const GameSettingsConfig& base,
                                 bool requireAll);

// The checks the members get, also used for the environment's values.
bool IsIpv4Address(std::string_view text);
bool IsHostAndPort(std::string_view text);
