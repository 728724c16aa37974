#pragma once
// The PreferenceStore kept in one SQLite file (normally <data dir>/prefs.sqlite3).
//
// Every Set* is one committed statement with synchronous=FULL, so a value is on disk
// when the call returns and a crash or kill loses nothing acknowledged. Reads come from
// a copy loaded at open, which each write updates after SQLite has taken it.
//
// The file is outside input: a corrupt or unreadable one is moved aside to
// "<file>.corrupt-<timestamp>" (logged with both paths) and a fresh store is made. A
// good file that cannot be written (a read-only or full disk) is opened for reading
// only, with one log line: the stored values hold, changes last for the run, nothing is
// moved, and the first real change after the disk can take writes again saves them all.
// When no file can be used at all, or a write fails at run time, values still last for
// the run; the game never sees an error.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/prefs.h"

struct SqlitePrefsDatabase;  // the open connection and its statements, kept out of this header

class SqlitePreferenceStore final : public PreferenceStore {
 public:
  static constexpr std::string_view kFileName = "prefs.sqlite3";

  // How long a write waits for another game instance that holds the file's write lock.
  static constexpr std::chrono::milliseconds kDefaultBusyTimeout{2000};

  // Opens or creates the store at `file`, creating missing parent folders.
  explicit SqlitePreferenceStore(std::filesystem::path file,
                                 std::chrono::milliseconds busyTimeout = kDefaultBusyTimeout);
  ~SqlitePreferenceStore() override;
  SqlitePreferenceStore(const SqlitePreferenceStore&) = delete;
  SqlitePreferenceStore& operator=(const SqlitePreferenceStore&) = delete;

  int GetInt(std::string_view key, int defaultValue = 0) const override;
  float GetFloat(std::string_view key, float defaultValue = 0.0f) const override;
  std::string GetString(std::string_view key, std::string_view defaultValue = {}) const override;
  void SetInt(std::string_view key, int value) override;
  void SetFloat(std::string_view key, float value) override;
  void SetString(std::string_view key, std::string_view value) override;
  bool HasKey(std::string_view key) const override;

  const std::filesystem::path& file() const { return file_; }
  // False when changes last for this run only: no database could be used, or only for
  // reading.
  bool isPersistent() const;
  // The stored values were read, but the file cannot be written.
  bool isReadOnly() const { return readOnly_; }
  // Where a corrupt file was moved during this run; empty when none was.
  const std::filesystem::path& movedAsideTo() const { return movedAsideTo_; }

 private:
  using Value = std::variant<int32_t, float, std::string>;
  struct Entry {
    Value value;
    bool saved = false;  // the database holds exactly this value
  };

  void Open();
  void Set(std::string_view key, Value value);
  bool Persist(std::string_view key, const Value& value);
  void ReopenFresh(std::string_view reason);
  bool MoveAside(std::string_view reason);
  bool SaveUnsavedEntries();
  void TryWritingAgain();
  template <class T>
  const T* Find(std::string_view key) const;

  std::filesystem::path file_;
  std::chrono::milliseconds busyTimeout_;
  std::filesystem::path movedAsideTo_;
  std::unique_ptr<SqlitePrefsDatabase> db_;
  std::map<std::string, Entry, std::less<>> entries_;
  bool writeFailing_ = false;
  bool readOnly_ = false;  // db_ only reads: it was opened read-only
};
