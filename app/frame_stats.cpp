/*
 * Writes tab-separated frame timings to a file that stays open from Open until destruction; Write
 * does nothing while no file is open.
 */
#include "app/frame_stats.h"

#include <cerrno>
#include <cstring>
#include <ctime>

FrameStatsFile::~FrameStatsFile() {
  if (file_) std::fclose(file_);
}

bool FrameStatsFile::Open(const std::string& path, std::string& error) {
  // An empty path skips fopen, so errno says nothing about it and the message has its own text.
  file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
  if (!file_) {
    error =
        "cannot write the frame stats to '" + path + "': " + (path.empty() ? "no file named" : std::strerror(errno));
    return false;
  }
  std::fputs("# frame\tframe_ms\tcpu_ms\tdraws\n", file_);
  return true;
}

void FrameStatsFile::Write(uint64_t frame, double frameSeconds, double cpuSeconds, int draws) {
  if (!file_) return;
  // Seconds become milliseconds: 0.0166667 prints as 16.667.
  std::fprintf(file_, "%llu\t%.3f\t%.3f\t%d\n", static_cast<unsigned long long>(frame), frameSeconds * 1000.0,
               cpuSeconds * 1000.0, draws);
}

double FrameStatsFile::ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
