#pragma once
// `spooker --frame-stats FILE`: one line per frame, so the real game can be measured
// without outside tools. Tab-separated, after one header line that starts with '#':
//   frame  frame_ms  cpu_ms  draws
// frame_ms is the frame's real length (start to start, the frame limiter's wait
// included), cpu_ms the main thread's CPU time inside the engine's frame, draws the draw
// calls the renderer issued (0 in a headless run, which draws nothing).

#include <cstdint>
#include <cstdio>
#include <string>

class FrameStatsFile {
 public:
  FrameStatsFile() = default;
  ~FrameStatsFile();
  FrameStatsFile(const FrameStatsFile&) = delete;
  FrameStatsFile& operator=(const FrameStatsFile&) = delete;

  // Creates (or empties) the file; false with `error` when it cannot be written.
  bool Open(const std::string& path, std::string& error);
  bool isOpen() const { return file_ != nullptr; }
  void Write(uint64_t frame, double frameSeconds, double cpuSeconds, int draws);

  // The CPU time the calling thread has used so far.
  static double ThreadCpuSeconds();

 private:
  std::FILE* file_ = nullptr;
};
