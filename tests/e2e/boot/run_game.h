#pragma once
// Runs the real game binary and collects what it printed.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

struct GameRun {
  int exitCode = -1;
  std::string out;  // stdout: script dumps and the summary
  std::string err;  // stderr: the log
  std::vector<std::string> OutLines() const;
  std::vector<std::string> ErrLines() const;
  // The states the script's "dump" steps printed, in order.
  std::vector<nlohmann::json> Dumps() const;
};

// Starts build/app/spooker with `args` (argument vector, no shell), waits for it to end.
GameRun RunGame(const std::vector<std::string>& args);

// A fresh, empty directory under the test temp dir.
std::string MakeTempDir(const std::string& tag);
// Writes `text` to a file in `dir`; returns its path.
std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text);
