#pragma once
// Plain log lines. Engine and service lines carry a subsystem prefix ("PREFS: ...");
// the game's own lines are written exactly as the game defines them. Tests attach a
// capture sink (engine/runtime/log_sink.h) and smoke runs fail on warnings.

#include <string_view>

enum class LogLevel { Info, Warning, Error };

class Log {
 public:
  static void Info(std::string_view line);
  static void Warning(std::string_view line);
  static void Error(std::string_view line);
  static void Write(LogLevel level, std::string_view line);
};
