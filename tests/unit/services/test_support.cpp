/*
 * Gives the service tests scratch folders, raw file access and a filter over captured log lines.
 */
#include "tests/unit/services/test_support.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempDir::TempDir() {
  // The process id keeps parallel test runs apart, the counter keeps folders within one run apart.
  static std::atomic<int> counter{0};
  path_ =
      fs::temp_directory_path() / ("spooker-services-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // An earlier process with the same id may have left its folder behind.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code a failed removal does not throw out of the destructor, which would end the
  // run.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void WriteBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Problems(const LogCapture& log, std::string_view part) {
  std::vector<std::string> out;
  for (const LogRecord& r : log.records())
    if (r.level != LogLevel::Info && r.line.find(part) != std::string::npos) out.push_back(r.line);
  return out;
}
