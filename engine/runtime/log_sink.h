#pragma once
// Where log lines go besides stderr: sinks see every line (without the level prefix),
// on the thread that wrote it. LogCapture is the tests' recorder.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.h"

struct LogRecord {
  LogLevel level;
  std::string line;
};

using LogSinkFn = std::function<void(LogLevel, std::string_view)>;

// Returns an id for RemoveLogSink. A sink must be removed before what it captures dies.
int AddLogSink(LogSinkFn sink);
void RemoveLogSink(int id);

// While any silencer is alive, nothing is written to stderr (sinks still see the lines).
class StderrSilencer {
 public:
  StderrSilencer();
  ~StderrSilencer();
  StderrSilencer(const StderrSilencer&) = delete;
  StderrSilencer& operator=(const StderrSilencer&) = delete;
};

// Records every line written while it lives.
class LogCapture {
 public:
  explicit LogCapture(bool silenceStderr = true);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogRecord>& records() const { return records_; }
  // True when a recorded line contains `part`.
  bool Contains(std::string_view part) const;
  size_t Count(LogLevel level) const;
  void Clear() { records_.clear(); }

 private:
  std::vector<LogRecord> records_;
  int id_ = 0;
  bool silenced_ = false;
};
