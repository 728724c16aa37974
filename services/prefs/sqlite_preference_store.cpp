#include "services/prefs/sqlite_preference_store.h"

#include <sqlite3.h>

#include <cassert>
#include <cctype>
#include <ctime>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/log.h"

namespace {

// Stored in the kind column; the numbers are on disk, so they never change.
enum class Kind : int { Int = 0, Float = 1, String = 2 };

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " kind INTEGER NOT NULL,"
    " int_value INTEGER,"
    " float_value REAL,"
    " text_value TEXT"
    ") WITHOUT ROWID";

constexpr const char* kUpsert =
    "INSERT INTO prefs (key, kind, int_value, float_value, text_value) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT (key) DO UPDATE SET kind = excluded.kind, int_value = excluded.int_value, "
    "float_value = excluded.float_value, text_value = excluded.text_value";

constexpr const char* kSelectAll = "SELECT key, kind, int_value, float_value, text_value FROM prefs";

// Sidecar files SQLite keeps next to the database; they belong to the file they sit
// beside and must travel with it, or a stale log would be replayed into a fresh store.
constexpr const char* kSidecars[] = {"-wal", "-shm", "-journal"};

// Failures that only a damaged or foreign file gives, whether it is opened for writing or
// only for reading.
bool MeansCorruptFile(int code) {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:  // a table of another layout under our name
      return true;
    default: return false;
  }
}

// Failures that say the file itself is bad. A busy file (another game instance), a full
// disk or a read-only file are not its fault and do not get it moved aside.
bool MeansBadFile(int code) {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:  // at open: a table of another layout under our name
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return true;
    default: return false;
  }
}

std::string PathText(const std::filesystem::path& p) { return p.string(); }

std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

// SQLite's check reports one finding per line; a log line takes the first few.
std::string OneLine(std::string text) {
  constexpr size_t kMaxLength = 160;
  for (char& c : text)
    if (c == '\n') c = ' ';
  if (text.size() > kMaxLength) text = text.substr(0, kMaxLength) + "...";
  return text;
}

std::filesystem::path WithSuffix(const std::filesystem::path& p, std::string_view suffix) {
  return std::filesystem::path(p.string() + std::string(suffix));
}

using StoredValue = std::variant<int32_t, float, std::string>;
using Loaded = std::vector<std::pair<std::string, StoredValue>>;

Kind KindOf(const StoredValue& value) {
  if (std::holds_alternative<int32_t>(value)) return Kind::Int;
  if (std::holds_alternative<float>(value)) return Kind::Float;
  return Kind::String;
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

int WriteRow(sqlite3_stmt* s, std::string_view key, const StoredValue& value) {
  sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int(s, 2, static_cast<int>(KindOf(value)));
  if (const auto* i = std::get_if<int32_t>(&value)) sqlite3_bind_int(s, 3, *i);
  if (const auto* f = std::get_if<float>(&value)) sqlite3_bind_double(s, 4, *f);
  if (const auto* t = std::get_if<std::string>(&value))
    sqlite3_bind_text(s, 5, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return rc;
}

}  // namespace

struct SqlitePrefsDatabase {
  sqlite3* handle = nullptr;
  sqlite3_stmt* upsert = nullptr;
  sqlite3_stmt* dataVersion = nullptr;
  int64_t lastDataVersion = 0;

  ~SqlitePrefsDatabase() {
    sqlite3_finalize(upsert);
    sqlite3_finalize(dataVersion);
    sqlite3_close_v2(handle);
  }

  std::string Message() const { return handle ? sqlite3_errmsg(handle) : "out of memory"; }

  int64_t ReadDataVersion() {
    int64_t version = lastDataVersion;
    if (sqlite3_step(dataVersion) == SQLITE_ROW) version = sqlite3_column_int64(dataVersion, 0);
    sqlite3_reset(dataVersion);
    return version;
  }

  // Whether another connection (a second game instance) committed since we last looked;
  // our own commits do not move the number.
  bool ChangedElsewhere() {
    const int64_t version = ReadDataVersion();
    const bool changed = version != lastDataVersion;
    lastDataVersion = version;
    return changed;
  }
};

SqlitePreferenceStore::SqlitePreferenceStore(std::filesystem::path file, std::chrono::milliseconds busyTimeout)
    : file_(std::move(file)), busyTimeout_(busyTimeout) {
  Open();
}

SqlitePreferenceStore::~SqlitePreferenceStore() = default;

bool SqlitePreferenceStore::isPersistent() const { return db_ != nullptr && !readOnly_; }

namespace {

struct OpenOutcome {
  int code = SQLITE_OK;
  std::string error;
  // Opened, but SQLite could not get write access (a read-only file or folder).
  bool readOnly = false;
};

// How a file is opened: for the store, or only to read what it holds when it cannot be
// written. `Immutable` also reads a WAL file whose folder cannot take the shared-memory
// file SQLite wants beside it; it sees only what was checkpointed into the file itself.
enum class OpenMode { ReadWrite, ReadOnly, Immutable };

// "file:" URI for a path, so that '?' and '#' in a folder name stay part of the path.
std::string FileUri(const std::filesystem::path& file, std::string_view query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : file.string()) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  uri += '?';
  uri += query;
  return uri;
}

// Opens the database, checks it and reads every row. On failure the outcome names the
// SQLite code and message and `out` stays empty. Rows of a form we never write (a
// hand-edited file) are skipped and named in `oddRows`. A connection that turns out to
// be read-only is not set up for writing (no WAL switch, no schema, no upsert).
OpenOutcome OpenDatabase(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout, OpenMode mode,
                         std::unique_ptr<SqlitePrefsDatabase>& out, Loaded& rows, std::vector<std::string>& oddRows) {
  auto db = std::make_unique<SqlitePrefsDatabase>();
  OpenOutcome outcome;
  auto fail = [&](int code) {
    outcome.code = code;
    outcome.error = db->Message();
    return outcome;
  };

  int rc = SQLITE_OK;
  switch (mode) {
    case OpenMode::ReadWrite:
      rc = sqlite3_open_v2(file.c_str(), &db->handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
      break;
    case OpenMode::ReadOnly:
      rc = sqlite3_open_v2(file.c_str(), &db->handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
      break;
    case OpenMode::Immutable:
      rc = sqlite3_open_v2(FileUri(file, "immutable=1").c_str(), &db->handle,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
      break;
  }
  if (rc != SQLITE_OK) return fail(rc);
  sqlite3_extended_result_codes(db->handle, 1);
  sqlite3_busy_timeout(db->handle, static_cast<int>(busyTimeout.count()));

  // Checks first, while the file is still untouched.
  {
    sqlite3_stmt* check = nullptr;
    rc = sqlite3_prepare_v2(db->handle, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    rc = sqlite3_step(check);
    std::string verdict;
    if (rc == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
      verdict = text ? text : "";
    }
    sqlite3_finalize(check);
    if (rc != SQLITE_ROW) return fail(rc);
    if (verdict != "ok") {
      outcome.code = SQLITE_CORRUPT;
      outcome.error = "quick_check: " + OneLine(verdict);
      return outcome;
    }
  }

  // A prefs table of another layout is not ours; find out before anything is written,
  // so the file is moved aside exactly as it was found.
  {
    sqlite3_stmt* probe = nullptr;
    rc = sqlite3_prepare_v2(db->handle, "SELECT count(*) FROM sqlite_schema WHERE name = 'prefs'", -1, &probe, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    rc = sqlite3_step(probe);
    const bool exists = rc == SQLITE_ROW && sqlite3_column_int(probe, 0) > 0;
    sqlite3_finalize(probe);
    if (rc != SQLITE_ROW) return fail(rc);
    if (exists) {
      rc = sqlite3_prepare_v2(db->handle, kSelectAll, -1, &probe, nullptr);
      sqlite3_finalize(probe);
      if (rc != SQLITE_OK) return fail(rc);
    }
  }

  // SQLite falls back to reading when it may not write (a read-only mount, a file
  // without write permission); such a connection only reads.
  outcome.readOnly = mode != OpenMode::ReadWrite || sqlite3_db_readonly(db->handle, "main") == 1;
  if (outcome.readOnly && mode == OpenMode::ReadWrite) outcome.error = "the file or its folder is read-only";
  if (!outcome.readOnly) {
    // WAL lets a second game instance read while this one writes; FULL makes every
    // commit reach the disk before the write returns.
    if ((rc = Exec(db->handle, "PRAGMA journal_mode=WAL")) != SQLITE_OK) return fail(rc);
    if ((rc = Exec(db->handle, "PRAGMA synchronous=FULL")) != SQLITE_OK) return fail(rc);

    if ((rc = Exec(db->handle, kSchema)) != SQLITE_OK) return fail(rc);
    if ((rc = sqlite3_prepare_v3(db->handle, kUpsert, -1, SQLITE_PREPARE_PERSISTENT, &db->upsert, nullptr)) !=
        SQLITE_OK)
      return fail(rc);
  }
  if ((rc = sqlite3_prepare_v3(db->handle, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &db->dataVersion,
                               nullptr)) != SQLITE_OK)
    return fail(rc);

  sqlite3_stmt* select = nullptr;
  rc = sqlite3_prepare_v2(db->handle, kSelectAll, -1, &select, nullptr);
  if (rc != SQLITE_OK && outcome.readOnly) {
    // A read-only file without our table (never written to) simply holds nothing.
    db->lastDataVersion = db->ReadDataVersion();
    out = std::move(db);
    return outcome;
  }
  if (rc != SQLITE_OK) return fail(rc);
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    std::string key(keyText ? keyText : "", static_cast<size_t>(sqlite3_column_bytes(select, 0)));
    const int kind = sqlite3_column_int(select, 1);
    if (kind == static_cast<int>(Kind::Int) && sqlite3_column_type(select, 2) == SQLITE_INTEGER) {
      const int64_t v = sqlite3_column_int64(select, 2);
      if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
        rows.emplace_back(std::move(key), static_cast<int32_t>(v));
        continue;
      }
    } else if (kind == static_cast<int>(Kind::Float) &&
               (sqlite3_column_type(select, 3) == SQLITE_FLOAT || sqlite3_column_type(select, 3) == SQLITE_INTEGER)) {
      rows.emplace_back(std::move(key), static_cast<float>(sqlite3_column_double(select, 3)));
      continue;
    } else if (kind == static_cast<int>(Kind::String) && sqlite3_column_type(select, 4) == SQLITE_TEXT) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 4));
      rows.emplace_back(std::move(key),
                        std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(select, 4))));
      continue;
    }
    oddRows.push_back(std::move(key));
  }
  sqlite3_finalize(select);
  if (rc != SQLITE_DONE) return fail(rc);

  db->lastDataVersion = db->ReadDataVersion();
  out = std::move(db);
  return outcome;
}
}  // namespace

void SqlitePreferenceStore::Open() {
  std::error_code ec;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);

  for (int attempt = 0; attempt < 2; ++attempt) {
    Loaded rows;
    std::vector<std::string> oddRows;
    OpenOutcome outcome = OpenDatabase(file_, busyTimeout_, OpenMode::ReadWrite, db_, rows, oddRows);
    const bool exists = std::filesystem::exists(file_, ec);
    if (!db_ && exists && !MeansCorruptFile(outcome.code)) {
      // Perhaps only writing is impossible (a read-only or full disk): then the file is
      // fine and what the player stored still counts. A file that fails these checks
      // too is bad after all.
      for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::Immutable}) {
        rows.clear();
        oddRows.clear();
        const OpenOutcome reading = OpenDatabase(file_, busyTimeout_, mode, db_, rows, oddRows);
        if (db_) {
          outcome.readOnly = true;
          break;
        }
        if (MeansCorruptFile(reading.code)) {
          outcome = reading;
          break;
        }
      }
    }
    if (db_) {
      for (const std::string& key : oddRows)
        Log::Warning("PREFS: ignoring a stored value of unknown form under '" + key + "' in " + PathText(file_));
      for (auto& [key, value] : rows) {
        // Values written in this run (before a move to a fresh file) win over the file.
        if (!entries_.contains(key)) entries_.emplace(std::move(key), Entry{std::move(value), true});
      }
      readOnly_ = outcome.readOnly;
      if (readOnly_ && !writeFailing_) {
        Log::Warning("PREFS: cannot write " + PathText(file_) +
                     (outcome.error.empty() ? "" : " (" + outcome.error + ")") +
                     "; using the values stored in it, changes last for this run only");
        writeFailing_ = true;
      }
      return;
    }
    const bool bad = MeansBadFile(outcome.code) && ((outcome.code & 0xff) != SQLITE_CANTOPEN || exists);
    if (attempt == 0 && bad && exists && MoveAside(outcome.error)) continue;
    Log::Error("PREFS: cannot keep preferences in " + PathText(file_) + " (" + outcome.error +
               "); values last for this run only");
    return;
  }
}

bool SqlitePreferenceStore::MoveAside(std::string_view reason) {
  db_.reset();
  std::filesystem::path target = WithSuffix(file_, ".corrupt-" + UtcStamp());
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(target, ec); ++n)
    target = WithSuffix(file_, ".corrupt-" + UtcStamp() + "-" + std::to_string(n));
  std::filesystem::rename(file_, target, ec);
  if (ec) {
    Log::Error("PREFS: " + PathText(file_) + " is unusable (" + std::string(reason) + ") and could not be moved to " +
               PathText(target) + ": " + ec.message());
    return false;
  }
  for (const char* sidecar : kSidecars) {
    const auto from = WithSuffix(file_, sidecar);
    std::error_code ignored;
    if (std::filesystem::exists(from, ignored)) std::filesystem::rename(from, WithSuffix(target, sidecar), ignored);
  }
  movedAsideTo_ = target;
  Log::Warning("PREFS: " + PathText(file_) + " is corrupt or unreadable (" + std::string(reason) + "); moved it to " +
               PathText(target) + " and started a fresh store");
  return true;
}

void SqlitePreferenceStore::ReopenFresh(std::string_view reason) {
  if (!MoveAside(reason)) return;
  Open();
  // The fresh file knows nothing yet; everything this run holds goes into it.
  for (auto& [key, entry] : entries_) entry.saved = false;
  if (db_ && !SaveUnsavedEntries()) writeFailing_ = true;
}

template <class T>
const T* SqlitePreferenceStore::Find(std::string_view key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : std::get_if<T>(&it->second.value);
}

int SqlitePreferenceStore::GetInt(std::string_view key, int defaultValue) const {
  const int32_t* v = Find<int32_t>(key);
  return v ? *v : defaultValue;
}

float SqlitePreferenceStore::GetFloat(std::string_view key, float defaultValue) const {
  const float* v = Find<float>(key);
  return v ? *v : defaultValue;
}

std::string SqlitePreferenceStore::GetString(std::string_view key, std::string_view defaultValue) const {
  const std::string* v = Find<std::string>(key);
  return v ? *v : std::string(defaultValue);
}

bool SqlitePreferenceStore::HasKey(std::string_view key) const { return entries_.find(key) != entries_.end(); }

void SqlitePreferenceStore::SetInt(std::string_view key, int value) { Set(key, Value(static_cast<int32_t>(value))); }

void SqlitePreferenceStore::SetFloat(std::string_view key, float value) { Set(key, Value(value)); }

void SqlitePreferenceStore::SetString(std::string_view key, std::string_view value) {
  Set(key, Value(std::string(value)));
}

void SqlitePreferenceStore::Set(std::string_view key, Value value) {
  auto it = entries_.find(key);
  const bool same = it != entries_.end() && it->second.value == value;
  // Some components write the same value every frame; one already on disk needs no
  // commit, unless another instance may have overwritten it since.
  if (same && it->second.saved && db_ && !db_->ChangedElsewhere()) return;
  // A read-only store looks again whenever the player really changes something: the
  // disk may have room again, or have been mounted for writing.
  if (readOnly_ && !same) TryWritingAgain();

  const bool saved = db_ && !readOnly_ && Persist(key, value);
  if (it == entries_.end()) it = entries_.emplace(std::string(key), Entry{}).first;
  it->second = Entry{std::move(value), saved};

  if (saved && writeFailing_ && SaveUnsavedEntries()) {
    writeFailing_ = false;
    Log::Info("PREFS: saving to " + PathText(file_) + " works again");
  }
}

void SqlitePreferenceStore::TryWritingAgain() {
  std::unique_ptr<SqlitePrefsDatabase> db;
  Loaded rows;
  std::vector<std::string> oddRows;
  const OpenOutcome outcome = OpenDatabase(file_, busyTimeout_, OpenMode::ReadWrite, db, rows, oddRows);
  if (!db || outcome.readOnly) return;
  db_ = std::move(db);
  readOnly_ = false;
  // What another instance stored meanwhile counts for keys this run has not touched.
  for (auto& [key, value] : rows) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      entries_.emplace(std::move(key), Entry{std::move(value), true});
    } else if (it->second.saved) {
      it->second.value = std::move(value);
    }
  }
}

bool SqlitePreferenceStore::Persist(std::string_view key, const Value& value) {
  assert(db_);
  int rc = WriteRow(db_->upsert, key, value);
  if (rc == SQLITE_DONE) return true;
  const int primary = rc & 0xff;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    ReopenFresh(db_->Message());
    if (!db_) return false;
    rc = WriteRow(db_->upsert, key, value);
    if (rc == SQLITE_DONE) return true;
  }
  if (!writeFailing_) {
    Log::Warning("PREFS: could not save '" + std::string(key) + "' to " + PathText(file_) + " (" +
                 (db_ ? db_->Message() : std::string("no database")) + "); keeping it for this run");
  }
  writeFailing_ = true;
  return false;
}

bool SqlitePreferenceStore::SaveUnsavedEntries() {
  for (auto& [key, entry] : entries_) {
    if (entry.saved) continue;
    if (WriteRow(db_->upsert, key, entry.value) != SQLITE_DONE) return false;
    entry.saved = true;
  }
  return true;
}
