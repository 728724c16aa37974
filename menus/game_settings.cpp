/*
 * Turns the options record into JSON text and swaps it in for the settings file by way of a
 * temporary file, reporting a failed file step through the return value and `error`.
 */
#include "menus/game_settings.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace {

// A float as the shortest decimal that reads back as the same float, so 0.6 is written
// "0.6" and not the double nearest to the float 0.6.
double ShortestDecimal(float v) {
  char buf[32];
  // Without a format argument to_chars gives the shortest text that reads back as the same float.
  // A plain cast of 0.6f would print as 0.6000000238418579.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  double out = 0;
  std::from_chars(buf, r.ptr, out);
  return out;
}

}  // namespace

std::string GameSettingsJson(const GameSettings& s) {
  // ordered_json keeps insertion order, so the order of these assignments is the order in the
  // file.
  nlohmann::ordered_json j;
  j["antialiasing"] = s.antialiasing;
  j["fullscren"] = s.fullscren;
  j["musicVolume"] = ShortestDecimal(s.musicVolume);
  j["resolutionsIndex"] = s.resolutionsIndex;
  j["textureQuality"] = s.textureQuality;
  j["vSync"] = s.vSync;
  return j.dump(2) + "\n";
}

bool WriteGameSettings(const GameSettings& settings, const std::filesystem::path& file, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    error = "cannot make " + file.parent_path().string() + ": " + ec.message();
    return false;
  }
  const fs::path temp = file.string() + ".tmp";
  const std::string text = GameSettingsJson(settings);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot write " + temp.string();
      return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes buffered text out now, so a late write error shows in the check below; the destructor
    // would not report it.
    out.flush();
    if (!out) {
      error = "cannot write " + temp.string();
      out.close();
      fs::remove(temp, ec);
      return false;
    }
  }
  fs::rename(temp, file, ec);
  if (ec) {
    // The message is built first because the remove below overwrites `ec`.
    error = "cannot replace " + file.string() + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}
