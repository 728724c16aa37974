/*
 * Turns layers of JSON text and two environment values into one checked config, stopping at the
 * first problem with a message that names its source. LoadGameSettings drives it: the defaults go
 * through ApplySettingsJson onto an empty config, and that result becomes the base for the
 * override file, then for the environment. Inside ApplySettingsJson the text is parsed twice,
 * first by a SAX pass for what a DOM would hide, then into the DOM that a single member table
 * checks and copies. Nothing is shared between calls; a failure carries a default config, not a
 * half-filled one.
 */
#include "services/settings/settings_loader.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Picks the check a value gets in ApplySettingsJson; Text takes any string, even an empty one.
enum class MemberType { WebAddress, Text, Ipv4, Server, Port, Graphics };

struct Member {
  const char* name;
  MemberType type;
  std::string GameSettingsConfig::*text;  // null for serverPort
};

// The one list of accepted names: a row added here is at once known, checked and required in the
// defaults file. Rows are checked in this order, so it also decides which of several bad members
// is reported.
constexpr Member kMembers[] = {
    {"privacyPolicyUrl", MemberType::WebAddress, &GameSettingsConfig::privacyPolicyUrl},
    {"storePageUrl", MemberType::WebAddress, &GameSettingsConfig::storePageUrl},
    {"developerPageUrl", MemberType::WebAddress, &GameSettingsConfig::developerPageUrl},
    {"adGameId", MemberType::Text, &GameSettingsConfig::adGameId},
    {"pingAddress", MemberType::Ipv4, &GameSettingsConfig::pingAddress},
    {"server", MemberType::Server, &GameSettingsConfig::server},
    {"serverPort", MemberType::Port, nullptr},
    {"graphics", MemberType::Graphics, &GameSettingsConfig::graphics},
};

SettingsResult Fail(std::string message) { return SettingsResult{false, std::move(message), {}}; }

bool IsWebAddress(std::string_view text) {
  const bool scheme = text.starts_with("https://") || text.starts_with("http://");
  if (!scheme || text.size() <= (text.starts_with("https") ? 8u : 7u)) return false;
  // Unsigned, so that UTF-8 bytes of 0x80 and up do not turn negative where char is signed and get
  // refused as control characters.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// Writes `port` only on success. Five digits at most keep the sum at 99999 or below, so it cannot
// overflow; leading zeros pass, so "00080" gives 80.
bool ParsePort(std::string_view digits, int& port) {
  if (digits.empty() || digits.size() > 5) return false;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

// Line and column of a 1-based byte offset, for pointing at a JSON syntax error.
std::string Position(std::string_view text, size_t byte) {
  int line = 1, column = 1;
  for (size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// nlohmann's own text starts with its exception id and a position of its own; keep
// only what went wrong.
std::string SyntaxDetail(const nlohmann::json::parse_error& e) {
  std::string what = e.what();
  const auto at = what.find(": ");
  return at == std::string::npos ? what : what.substr(at + 2);
}

// What the DOM parse would let through or turn into an exception of its own: a member
// given twice (the last would win unseen), a number too large for a double. Syntax
// errors are left to the DOM parse, which words them already.
class StrictChecks final : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::string problem;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    open_.emplace_back();
    return true;
  }
  bool key(string_t& name) override {
    // Only keys of the outermost object are kept, so a bad number nested deeper is reported under
    // the top-level member that holds it.
    if (open_.size() == 1) member_ = name;
    // Each open object has its own set, so the same key in two different objects is no duplicate.
    // Returning false ends the parse.
    if (!open_.back().insert(name).second) {
      problem = "member \"" + name + "\" appears more than once";
      return false;
    }
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open_.emplace_back();  // holds no keys
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string& token, const nlohmann::json::exception& e) override {
    // 406 is the library's id for a number out of range, such as 1e999. Any other error leaves
    // `problem` empty, which is how the caller knows to go on to the DOM parse.
    if (e.id == 406) {
      problem = (member_.empty() ? std::string("a number") : "member \"" + member_ + "\" has a number") +
                " too large to hold (" + token + ")";
    }
    return false;
  }

 private:
  std::vector<std::set<std::string>> open_;  // the keys of each object being read
  std::string member_;                       // the top-level member being read
};

std::optional<std::string> ReadFile(const std::filesystem::path& file) {
  // Binary mode keeps the bytes as stored, so reported positions match the file.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace

bool IsIpv4Address(std::string_view text) {
  int parts = 0;
  size_t pos = 0;
  while (parts < 4) {
    size_t digits = 0;
    int value = 0;
    // Takes up to four digits so that a four-digit part is seen and refused below, while the value
    // stays under 10000.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (parts < 4) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
  }
  // All of the text must be used up: "1.2.3.4.5" stops at position 7 of 9 and is refused.
  return pos == text.size();
}

bool IsHostAndPort(std::string_view text) {
  // Splits at the last colon, so a host with colons of its own, like "[::1]:8080", still yields
  // port 8080.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (unsigned char c : text.substr(0, colon))
    if (c <= 0x20 || c == 0x7f || c == '/') return false;
  int port = 0;
  return ParsePort(text.substr(colon + 1), port);
}

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

SettingsResult ApplySettingsJson(std::string_view jsonText, std::string_view sourceName, const GameSettingsConfig& base,
                                 bool requireAll) {
  const std::string source(sourceName);
  // The parser would skip a byte-order mark and stop at a zero byte as if the text ended
  // there; neither belongs in a settings file.
  if (jsonText.starts_with("\xEF\xBB\xBF"))
    return Fail(source + ": starts with a byte-order mark; save it as UTF-8 without one");
  if (const size_t zero = jsonText.find('\0'); zero != std::string_view::npos) {
    // If the part before the zero byte is valid JSON by itself, the message speaks of trailing
    // bytes instead of a stray zero.
    const bool whole = nlohmann::json::accept(jsonText.substr(0, zero));
    return Fail(source + (whole ? ": bytes after the settings object at " : ": a zero byte at ") +
                Position(jsonText, zero + 1));
  }
  StrictChecks checks;
  // The return value is not needed: a syntax error fails again in the DOM parse below, which gives
  // the position.
  nlohmann::json::sax_parse(jsonText, &checks);
  if (!checks.problem.empty()) return Fail(source + ": " + checks.problem);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(jsonText);
  } catch (const nlohmann::json::parse_error& e) {
    return Fail(source + ": not valid JSON at " + Position(jsonText, e.byte) + ": " + SyntaxDetail(e));
  } catch (const nlohmann::json::exception& e) {
    return Fail(source + ": not valid JSON: " + e.what());
  }
  if (!doc.is_object()) return Fail(source + ": expected a JSON object of settings, found " + doc.type_name());

  // Runs before the member checks, so a misspelt name is reported as unknown rather than the right
  // one as missing.
  for (const auto& [name, value] : doc.items()) {
    bool known = false;
    for (const Member& m : kMembers) known = known || name == m.name;
    if (!known) return Fail(source + ": unknown member \"" + name + "\"");
  }

  // Starts from `base`, so a member absent from an optional layer keeps the value of the layer
  // below.
  SettingsResult result{true, {}, base};
  for (const Member& m : kMembers) {
    const auto it = doc.find(m.name);
    const std::string where = source + ": member \"" + m.name + "\"";
    if (it == doc.end()) {
      if (requireAll) return Fail(where + " is missing");
      continue;
    }
    if (m.type == MemberType::Port) {
      if (!it->is_number_integer()) return Fail(where + " must be an integer, found " + it->type_name());
      const auto port = it->get<int64_t>();
      // An unsigned value above the int64 range turns negative in the conversion and is refused
      // here too; dump() still prints it as written. 8080.0 counts as a float and fails the check
      // above.
      if (port < 1 || port > 65535) return Fail(where + " must be a port from 1 to 65535, found " + it->dump());
      result.config.serverPort = static_cast<int>(port);
      continue;
    }
    if (!it->is_string()) return Fail(where + " must be a string, found " + it->type_name());
    const auto& text = it->get_ref<const std::string&>();
    switch (m.type) {
      case MemberType::WebAddress:
        if (!IsWebAddress(text)) return Fail(where + " must be an http or https address, found \"" + text + "\"");
        break;
      case MemberType::Ipv4:
        if (!IsIpv4Address(text)) return Fail(where + " must be an IPv4 address, found \"" + text + "\"");
        break;
      case MemberType::Server:
        if (!text.empty() && !IsHostAndPort(text))
          return Fail(where + " must be \"\" (the embedded server) or host:port, found \"" + text + "\"");
        break;
      case MemberType::Graphics:
        if (text != "gl" && text != "gles")
          return Fail(where + " must be \"gl\" (OpenGL 3.3) or \"gles\" (OpenGL ES 3.0), found \"" + text + "\"");
        break;
      case MemberType::Text:
      // Port has already left through `continue`, which also keeps its null `text` pointer from
      // being used below.
      case MemberType::Port: break;
    }
    result.config.*m.text = text;
  }
  return result;
}

SettingsResult LoadGameSettings(const std::filesystem::path& defaultsFile, const std::filesystem::path& overrideFile,
                                const EnvironmentLookup& environment) {
  const auto defaults = ReadFile(defaultsFile);
  if (!defaults) return Fail("cannot read the settings file " + defaultsFile.string());
  SettingsResult result = ApplySettingsJson(*defaults, defaultsFile.string(), GameSettingsConfig{}, true);
  if (!result.ok) return result;

  std::error_code ec;
  if (!overrideFile.empty() && std::filesystem::exists(overrideFile, ec)) {
    const auto overrides = ReadFile(overrideFile);
    if (!overrides) return Fail("cannot read the settings file " + overrideFile.string());
    // The current config is the base; the new result is built apart and assigned only once the
    // call returns.
    result = ApplySettingsJson(*overrides, overrideFile.string(), result.config, false);
    if (!result.ok) return result;
  }

  if (const auto ping = environment("SPOOKER_PING_ADDRESS"); ping && !ping->empty()) {
    if (!IsIpv4Address(*ping))
      return Fail("the environment variable SPOOKER_PING_ADDRESS must be an IPv4 address, found \"" + *ping + "\"");
    result.config.pingAddress = *ping;
  }
  // Since an empty variable counts as unset, the environment can replace a server but cannot
  // switch back to the embedded one.
  if (const auto server = environment("SPOOKER_SERVER"); server && !server->empty()) {
    if (!IsHostAndPort(*server))
      return Fail("the environment variable SPOOKER_SERVER must be host:port, found \"" + *server + "\"");
    result.config.server = *server;
  }
  return result;
}
