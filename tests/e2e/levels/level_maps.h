#pragma once
// What the level tests read: a level's map and the English text of a translation key from
// the shipped files, and the analytics events a run stored.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_game.h"
#include "scenes/map_builder_online.h"
#include "scenes/map_format.h"

inline MapData LoadLevel(int level) {
  MapParseResult parsed = LoadMapFile(std::filesystem::path(SPOOKER_SOURCE_DIR "/assets/maps") / LevelMapFile(level));
  EXPECT_TRUE(parsed.map) << parsed.error;
  return parsed.map ? std::move(*parsed.map) : MapData{};
}

// The English texts of the shipped table for the keys the tests read.
inline std::string English(const std::string& key) {
  std::ifstream in(SPOOKER_SOURCE_DIR "/assets/i18n/strings.csv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ",", 0) != 0) continue;
    std::string text = line.substr(key.size() + 1);
    if (!text.empty() && text[0] == '"') return text.substr(1, text.find('"', 1) - 1);
    return text.substr(0, text.find(','));
  }
  return key;
}

// The names of the analytics events stored under `dataDir`, in order.
inline std::vector<std::string> AnalyticsEvents(const std::string& dataDir) {
  std::vector<std::string> names;
  const GameRun run = RunGame({"--data-dir", dataDir, "--analytics"});
  for (const auto& line : run.OutLines()) {
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("name")) names.push_back(j["name"].get<std::string>());
  }
  return names;
}
