#pragma once
// Helpers shared by the service tests: a scratch folder and a log capture.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/log_sink.h"

// A fresh folder under the system's temp folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteBytes(const std::filesystem::path& file, std::string_view bytes);
std::string ReadBytes(const std::filesystem::path& file);

// Warning and error lines recorded by `log` that contain `part` (all of them for an
// empty part).
std::vector<std::string> Problems(const LogCapture& log, std::string_view part = {});
