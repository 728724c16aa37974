#pragma once
// Analytics kept on this machine: every event, with its parameters in the order and with
// the types they were sent, is appended to an SQLite table in the data directory.
// `spooker --analytics` prints them back as JSON lines.

#include <filesystem>
#include <iosfwd>

#include "platform/analytics.h"

struct sqlite3;

class SqliteAnalytics final : public AnalyticsService {
 public:
  static constexpr const char* kFileName = "analytics.sqlite";

  explicit SqliteAnalytics(const std::filesystem::path& file);
  ~SqliteAnalytics() override;
  SqliteAnalytics(const SqliteAnalytics&) = delete;
  SqliteAnalytics& operator=(const SqliteAnalytics&) = delete;

  void CustomEvent(std::string_view name) override;
  void CustomEvent(std::string_view name, const AnalyticsParams& params) override;
  // False when the file could not be opened: events are then dropped (with a log line).
  bool isOpen() const { return db_ != nullptr; }

 private:
  void Append(std::string_view name, const AnalyticsParams* params);
  sqlite3* db_ = nullptr;
};

// Writes every stored event of the data directory's analytics file as one JSON object
// per line, oldest first: {"id":1,"time":"...","name":"...","params":[{"key":..,
// "type":"string|bool|byte|int","value":..}]} ("params" is null for an event sent
// without a parameter list). Returns the process exit code.
int PrintStoredAnalytics(const std::filesystem::path& dataDirectory, std::ostream& out);
