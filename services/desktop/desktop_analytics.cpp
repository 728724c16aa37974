/*
 * Stores analytics events in an SQLite file and prints them back as JSON lines. Both CustomEvent()
 * overloads lead to Append(), which writes one row to events and one row per parameter to
 * event_params inside a single transaction. A null db_ marks a file that could not be opened or
 * prepared, and turns later events into no-ops. PrintStoredAnalytics() uses its own read-only
 * connection and puts each event together again by event id and position.
 */
#include "services/desktop/desktop_analytics.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "platform/log.h"

namespace {

// IF NOT EXISTS lets this run at every start on an existing file. The value column has no declared
// type, so SQLite keeps integers and text as they were bound; the type column holds what SQLite
// cannot tell apart, such as bool, byte and int.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS events ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  time TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),"
    "  name TEXT NOT NULL,"
    "  has_params INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS event_params ("
    "  event_id INTEGER NOT NULL REFERENCES events(id),"
    "  position INTEGER NOT NULL,"
    "  key TEXT NOT NULL,"
    "  type TEXT NOT NULL,"
    "  value,"
    "  PRIMARY KEY (event_id, position));";

// Statements here are short-lived: events are rare, a prepared-statement cache buys nothing.
class Statement {
 public:
  // When preparing fails, stmt_ is null, and finalizing null does nothing, so the destructor needs
  // no check.
  Statement(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return ok_; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool ok_ = false;
};

// The length is passed because a string_view need not end in a zero byte; SQLITE_TRANSIENT makes
// SQLite take its own copy before the call returns.
void BindText(sqlite3_stmt* s, int index, std::string_view text) {
  sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The index is the alternative's position in AnalyticsValue, so reordering that variant would
// change the names written to the file.
const char* TypeName(const AnalyticsValue& v) {
  switch (v.index()) {
    case 0: return "string";
    case 1: return "bool";
    case 2: return "byte";
    default: return "int";
  }
}

std::string ColumnText(sqlite3_stmt* s, int column) {
  const unsigned char* text = sqlite3_column_text(s, column);
  return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(s, column)) : std::string();
}

}  // namespace

SqliteAnalytics::SqliteAnalytics(const std::filesystem::path& file) {
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
    Log::Warning("ANALYTICS: cannot open " + file.string() + " (" + sqlite3_errmsg(db_) + "); events are dropped");
    // SQLite usually hands back a handle even when opening fails; it holds the error text and
    // still has to be closed, after the message is read.
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // Waits up to a second for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(db_, 1000);
  char* message = nullptr;
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    Log::Warning("ANALYTICS: cannot prepare " + file.string() + " (" + (message ? message : "?") +
                 "); events are dropped");
    sqlite3_free(message);
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

SqliteAnalytics::~SqliteAnalytics() {
  if (db_) sqlite3_close(db_);
}

void SqliteAnalytics::CustomEvent(std::string_view name) { Append(name, nullptr); }

void SqliteAnalytics::CustomEvent(std::string_view name, const AnalyticsParams& params) { Append(name, &params); }

void SqliteAnalytics::Append(std::string_view name, const AnalyticsParams* params) {
  if (!db_) return;
  // One transaction per event: an event is stored whole or not at all.
  sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  bool ok = false;
  {
    Statement event(db_, "INSERT INTO events (name, has_params) VALUES (?, ?)");
    if (event.ok()) {
      BindText(event.get(), 1, name);
      sqlite3_bind_int(event.get(), 2, params ? 1 : 0);
      ok = sqlite3_step(event.get()) == SQLITE_DONE;
    }
  }
  if (ok && params) {
    // Read before any parameter is inserted, since those inserts change the last row id too.
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
    Statement param(db_, "INSERT INTO event_params (event_id, position, key, type, value) VALUES (?, ?, ?, ?, ?)");
    ok = param.ok();
    int position = 0;
    for (const auto& [key, value] : *params) {
      if (!ok) break;
      // A statement that has been stepped must be reset before it accepts new bindings. Old
      // bindings survive the reset, but all five are set again in each round.
      sqlite3_reset(param.get());
      sqlite3_bind_int64(param.get(), 1, id);
      sqlite3_bind_int(param.get(), 2, position++);
      BindText(param.get(), 3, key);
      // SQLITE_STATIC skips the copy, which is right here because TypeName() returns string
      // literals.
      sqlite3_bind_text(param.get(), 4, TypeName(value), -1, SQLITE_STATIC);
      if (const auto* text = std::get_if<std::string>(&value)) BindText(param.get(), 5, *text);
      else if (const auto* flag = std::get_if<bool>(&value)) sqlite3_bind_int(param.get(), 5, *flag ? 1 : 0);
      else if (const auto* byte = std::get_if<uint8_t>(&value)) sqlite3_bind_int(param.get(), 5, *byte);
      else sqlite3_bind_int(param.get(), 5, std::get<int32_t>(value));
      ok = sqlite3_step(param.get()) == SQLITE_DONE;
    }
  }
  if (ok) {
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  } else {
    // The error text is read before the ROLLBACK, which would replace it.
    Log::Warning("ANALYTICS: could not store '" + std::string(name) + "' (" + sqlite3_errmsg(db_) + ")");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

int PrintStoredAnalytics(const std::filesystem::path& dataDirectory, std::ostream& out) {
  const std::filesystem::path file = dataDirectory / SqliteAnalytics::kFileName;
  std::error_code ec;
  // The error_code overload does not throw. A missing file counts as success with no output.
  if (!std::filesystem::exists(file, ec)) return 0;  // nothing sent yet
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    Log::Error("ANALYTICS: cannot open " + file.string() + " (" + sqlite3_errmsg(db) + ")");
    sqlite3_close(db);
    return 1;
  }
  int code = 0;
  {
    // This inner block finalizes both statements before sqlite3_close(), which refuses to close a
    // connection that still has open ones.
    Statement events(db, "SELECT id, time, name, has_params FROM events ORDER BY id");
    Statement params(db, "SELECT key, type, value FROM event_params WHERE event_id = ? ORDER BY position");
    // Preparing fails when the tables or columns do not exist, which is how a foreign database is
    // recognised.
    if (!events.ok() || !params.ok()) {
      Log::Error("ANALYTICS: " + file.string() + " is not an analytics file (" + sqlite3_errmsg(db) + ")");
      code = 1;
    }
    while (code == 0 && sqlite3_step(events.get()) == SQLITE_ROW) {
      nlohmann::ordered_json line;
      const sqlite3_int64 id = sqlite3_column_int64(events.get(), 0);
      line["id"] = id;
      line["time"] = ColumnText(events.get(), 1);
      line["name"] = ColumnText(events.get(), 2);
      // Set first so the key is present in every line: an event sent without a list stays null,
      // one sent with an empty list becomes [].
      line["params"] = nullptr;
      if (sqlite3_column_int(events.get(), 3) != 0) {
        line["params"] = nlohmann::ordered_json::array();
        // Rewinds the shared query so it can be bound to the next event's id.
        sqlite3_reset(params.get());
        sqlite3_bind_int64(params.get(), 1, id);
        while (sqlite3_step(params.get()) == SQLITE_ROW) {
          nlohmann::ordered_json p;
          p["key"] = ColumnText(params.get(), 0);
          const std::string type = ColumnText(params.get(), 1);
          p["type"] = type;
          // The stored type decides the JSON form: an integer 1 prints as true for "bool" and as 1
          // for "byte" or "int".
          if (type == "string") p["value"] = ColumnText(params.get(), 2);
          else if (type == "bool") p["value"] = sqlite3_column_int(params.get(), 2) != 0;
          else p["value"] = sqlite3_column_int(params.get(), 2);
          line["params"].push_back(std::move(p));
        }
      }
      // Indent -1 keeps the object on one line, and the replace handler substitutes invalid UTF-8
      // where dump() would otherwise throw.
      out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
  }
  sqlite3_close(db);
  return code;
}
