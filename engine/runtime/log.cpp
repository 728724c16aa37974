// Log lines to stderr and to the attached sinks.

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/log_sink.h"
#include "platform/log.h"

namespace {

// Writes log lines to stderr with a level prefix, then hands the bare line to the registered
// sinks. One function-local Sinks object holds the shared state. Its recursive mutex is held for
// the whole of a write, so a sink may log, add or remove sinks on the same thread without
// deadlock. Silencers are counted rather than flagged, so silencing scopes can nest. A capture is
// an ordinary sink that records lines.
struct Sinks {
  std::recursive_mutex mutex;  // the embedded room server may log from its own thread
  std::vector<std::pair<int, LogSinkFn>> list;
  int lastId = 0;
  int silencers = 0;
  int depth = 0;  // a sink that logs does not feed the sinks again
};

Sinks& TheSinks() {
  static Sinks sinks;
  return sinks;
}

const char* Prefix(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "[info] ";
    case LogLevel::Warning: return "[warn] ";
    case LogLevel::Error: return "[error] ";
  }
  return "[info] ";
}

}  // namespace

void Log::Write(LogLevel level, std::string_view line) {
  Sinks& s = TheSinks();
  std::lock_guard lock(s.mutex);
  if (s.silencers == 0) {
    std::string text = Prefix(level);
    text.append(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
  // A line logged from inside a sink has had its turn at stderr above but stops here, which
  // prevents endless recursion.
  if (s.depth > 0) return;
  ++s.depth;
  // The size is read again on each pass, so a sink added during the walk also gets this line.
  for (size_t i = 0; i < s.list.size(); ++i) {
    // Copied: the sink may remove itself while it runs.
    LogSinkFn fn = s.list[i].second;
    if (fn) fn(level, line);
  }
  --s.depth;
  // Entries emptied during the walk are erased only now, since erasing earlier would shift the
  // indexes.
  std::erase_if(s.list, [](const auto& e) { return !e.second; });
}

void Log::Info(std::string_view line) { Write(LogLevel::Info, line); }
void Log::Warning(std::string_view line) { Write(LogLevel::Warning, line); }
void Log::Error(std::string_view line) { Write(LogLevel::Error, line); }

int AddLogSink(LogSinkFn sink) {
  Sinks& s = TheSinks();
  std::lock_guard lock(s.mutex);
  s.list.emplace_back(++s.lastId, std::move(sink));
  return s.lastId;
}

void RemoveLogSink(int id) {
  Sinks& s = TheSinks();
  std::lock_guard lock(s.mutex);
  for (auto& e : s.list)
    if (e.first == id) e.second = nullptr;
  // During a walk the entry stays in the list, emptied, and Write erases it afterwards.
  if (s.depth == 0) std::erase_if(s.list, [](const auto& e) { return !e.second; });
}

StderrSilencer::StderrSilencer() {
  Sinks& s = TheSinks();
  std::lock_guard lock(s.mutex);
  ++s.silencers;
}

StderrSilencer::~StderrSilencer() {
  Sinks& s = TheSinks();
  std::lock_guard lock(s.mutex);
  --s.silencers;
}

LogCapture::LogCapture(bool silenceStderr) : silenced_(silenceStderr) {
  if (silenced_) {
    Sinks& s = TheSinks();
    std::lock_guard lock(s.mutex);
    ++s.silencers;
  }
  id_ = AddLogSink([this](LogLevel level, std::string_view line) { records_.push_back({level, std::string(line)}); });
}

LogCapture::~LogCapture() {
  // The sink captures `this`, so it must go before records_ is destroyed.
  RemoveLogSink(id_);
  if (silenced_) {
    Sinks& s = TheSinks();
    std::lock_guard lock(s.mutex);
    --s.silencers;
  }
}

bool LogCapture::Contains(std::string_view part) const {
  for (const auto& r : records_)
    if (r.line.find(part) != std::string::npos) return true;
  return false;
}

size_t LogCapture::Count(LogLevel level) const {
  size_t n = 0;
  for (const auto& r : records_) n += r.level == level ? 1 : 0;
  return n;
}
