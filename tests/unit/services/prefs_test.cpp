// The PreferenceStore: the same contract for the SQLite store and its in-memory double,
// then what only the file can do wrong (reopen, corruption, failing writes, two game
// instances on one file).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <climits>
#include <memory>
#include <random>

#include "services/prefs/sqlite_preference_store.h"
#include "tests/fixtures/service_doubles.h"
#include "tests/unit/services/test_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Each store kind under the same tests.
class StoreMaker {
 public:
  virtual ~StoreMaker() = default;
  // Returns a store owned by the caller. The maker must outlive it, since it may hold the folder
  // that the store's file is in.
  virtual std::unique_ptr<PreferenceStore> Make() = 0;
};

// Keeps the temporary folder as a member, so the folder lasts as long as the maker. A second store
// from the same maker would open the same file.
class SqliteMaker final : public StoreMaker {
 public:
  std::unique_ptr<PreferenceStore> Make() override {
    return std::make_unique<SqlitePreferenceStore>(dir_ / SqlitePreferenceStore::kFileName);
  }

 private:
  TempDir dir_;
};

class MemoryMaker final : public StoreMaker {
 public:
  std::unique_ptr<PreferenceStore> Make() override { return std::make_unique<MemoryPreferenceStore>(); }
};

// The order of the two members matters. The store is made by the maker, so the maker has to be
// built first; on the way out the store is closed before the maker and its folder go.
template <class Maker>
class PreferenceStoreContract : public ::testing::Test {
 protected:
  Maker maker;
  std::unique_ptr<PreferenceStore> store = maker.Make();
};

using Makers = ::testing::Types<SqliteMaker, MemoryMaker>;
// Each TYPED_TEST below runs once for each maker, so a difference between the double and the real
// store shows up as a failure of one type.
TYPED_TEST_SUITE(PreferenceStoreContract, Makers);

TYPED_TEST(PreferenceStoreContract, NeverWrittenKeysGiveTheReadersDefault) {
  // The explicit this-> is needed because the fixture is a template and its members are not found
  // by plain name.
  PreferenceStore& s = *this->store;
  EXPECT_EQ(s.GetInt("IsScary", 1), 1);
  EXPECT_EQ(s.GetInt("Practice"), 0);
  EXPECT_FLOAT_EQ(s.GetFloat("Sens", 0.15f), 0.15f);
  EXPECT_FLOAT_EQ(s.GetFloat("Sens"), 0.0f);
  EXPECT_EQ(s.GetString("OnlineNickname"), "");
  EXPECT_EQ(s.GetString("OnlineNickname", "anon"), "anon");
  EXPECT_FALSE(s.HasKey("OnlineNickname"));
}

TYPED_TEST(PreferenceStoreContract, EachKindReadsBackWhatWasWritten) {
  PreferenceStore& s = *this->store;
  s.SetInt("ImposterCount", 3);
  s.SetInt("min", INT_MIN);
  s.SetInt("max", INT_MAX);
  s.SetFloat("Sens", 0.15f);
  s.SetFloat("tiny", -1.0e-30f);
  s.SetString("OnlineNickname", "Player0042");
  // The quotes and the semicolon would break a statement pasted together from text. The value must
  // come back character for character.
  s.SetString("quote", "it's \"quoted\"; DROP TABLE prefs; --");
  s.SetString("blank", "");
  EXPECT_EQ(s.GetInt("ImposterCount", 1), 3);
  EXPECT_EQ(s.GetInt("min"), INT_MIN);
  EXPECT_EQ(s.GetInt("max"), INT_MAX);
  EXPECT_EQ(s.GetFloat("Sens", 5.0f), 0.15f);  // exact: readers compare what the slider wrote
  EXPECT_EQ(s.GetFloat("tiny"), -1.0e-30f);
  EXPECT_EQ(s.GetString("OnlineNickname"), "Player0042");
  EXPECT_EQ(s.GetString("quote"), "it's \"quoted\"; DROP TABLE prefs; --");
  // A stored empty string is a value of its own. The reader's default "x" is for keys that were
  // not written.
  EXPECT_EQ(s.GetString("blank", "x"), "");
  EXPECT_TRUE(s.HasKey("blank"));

  s.SetInt("ImposterCount", 1);
  EXPECT_EQ(s.GetInt("ImposterCount"), 1);
}

TYPED_TEST(PreferenceStoreContract, AReadOfAnotherKindGivesTheDefault) {
  PreferenceStore& s = *this->store;
  s.SetInt("Sens", 5);
  // The stored integer 5 is not turned into 5.0. A reader of another kind gets its own default,
  // although HasKey still says yes.
  EXPECT_FLOAT_EQ(s.GetFloat("Sens", 0.1f), 0.1f);
  EXPECT_EQ(s.GetString("Sens", "d"), "d");
  EXPECT_TRUE(s.HasKey("Sens"));

  // The last write decides the kind.
  s.SetString("Sens", "5");
  // The text "5" is not parsed as a number either, and the earlier integer is gone.
  EXPECT_EQ(s.GetInt("Sens", -1), -1);
  EXPECT_EQ(s.GetString("Sens"), "5");
}

TYPED_TEST(PreferenceStoreContract, KeysAreCaseSensitiveAndMayBeAnyText) {
  PreferenceStore& s = *this->store;
  s.SetInt("map", 1);
  EXPECT_FALSE(s.HasKey("Map"));
  EXPECT_EQ(s.GetInt("Map", 7), 7);
  // A rescue in a scene without a name writes under the empty key.
  s.SetInt("", 1);
  s.SetInt("Level 2", 1);
  s.SetString("Уровень 'α'", "Загрузка");
  EXPECT_EQ(s.GetInt(""), 1);
  EXPECT_EQ(s.GetInt("Level 2"), 1);
  EXPECT_EQ(s.GetInt("Level 3"), 0);
  EXPECT_EQ(s.GetString("Уровень 'α'"), "Загрузка");
}

// SQLite store only.

class SqliteStore : public ::testing::Test {
 protected:
  fs::path file() const { return dir / SqlitePreferenceStore::kFileName; }
  // Returns the store through a pointer, so a test can close it by leaving a scope and then open
  // the same file again.
  std::unique_ptr<SqlitePreferenceStore> Open() { return std::make_unique<SqlitePreferenceStore>(file()); }
  // Finds the files that were moved aside by the ".corrupt-" in their names. The directory gives
  // no fixed order, so tests that use an entry first check that there is just one.
  std::vector<fs::path> CorruptCopies() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().find(".corrupt-") != std::string::npos) out.push_back(e.path());
    return out;
  }

  TempDir dir;
};

TEST_F(SqliteStore, AReopenedStoreSeesEveryValueAsLastWritten) {
  {
    // The store is closed at the end of this scope, so the checks after it read from the file.
    auto s = Open();
    EXPECT_TRUE(s->isPersistent());
    for (int i = 0; i < 50; ++i) s->SetInt("Level " + std::to_string(i), i % 2);
    s->SetFloat("Sens", 0.37f);
    s->SetString("OnlineNickname", "Player0042");
    s->SetInt("MenuCount", 1);
    s->SetInt("MenuCount", 10);
    s->SetInt("kind", 4);
    s->SetString("kind", "now text");
    s->SetInt("", 1);
  }
  auto s = Open();
  // The default of -1 is neither 0 nor 1, so a lost key cannot pass for a stored 0.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(s->GetInt("Level " + std::to_string(i), -1), i % 2) << i;
  EXPECT_EQ(s->GetFloat("Sens"), 0.37f);
  EXPECT_EQ(s->GetString("OnlineNickname"), "Player0042");
  EXPECT_EQ(s->GetInt("MenuCount"), 10);
  // The key was first an integer and then a text. Only the last kind may survive the reopening.
  EXPECT_EQ(s->GetInt("kind", -1), -1);
  EXPECT_EQ(s->GetString("kind"), "now text");
  EXPECT_TRUE(s->HasKey(""));
  EXPECT_FALSE(s->HasKey("never"));
  EXPECT_TRUE(CorruptCopies().empty());
}

TEST_F(SqliteStore, MissingFoldersAreCreated) {
  const fs::path nested = dir / "a" / "b" / "prefs.sqlite3";
  { SqlitePreferenceStore(nested).SetInt("FPS", 1); }
  // The store of the line above was a temporary and is already closed, so this one finds the
  // folders and the value on disk.
  EXPECT_EQ(SqlitePreferenceStore(nested).GetInt("FPS"), 1);
}

TEST_F(SqliteStore, AZeroLengthFileIsAnEmptyStoreAndIsKept) {
  // SQLite takes an empty file for an empty database, so this is a fresh start and not damage: no
  // copy is made and nothing is logged.
  WriteBytes(file(), "");
  LogCapture log;
  {
    auto s = Open();
    EXPECT_TRUE(s->isPersistent());
    EXPECT_FALSE(s->HasKey("consent"));
    s->SetInt("consent", 1);
  }
  EXPECT_EQ(Open()->GetInt("consent"), 1);
  EXPECT_TRUE(CorruptCopies().empty());
  EXPECT_THAT(Problems(log), ::testing::IsEmpty());
}

// A real store file whose second page has been overwritten: the header still says SQLite.
std::string DamagedStoreBytes(const fs::path& scratch) {
  {
    SqlitePreferenceStore s(scratch);
    // 300 values of 60 characters are 18,000 bytes before any overhead, more than the 12,288 bytes
    // of three pages checked below. That makes sure the second page is in use.
    for (int i = 0; i < 300; ++i) s.SetString("key " + std::to_string(i), std::string(60, 'v'));
  }
  // The store was closed by the scope above, so the file is complete when it is read.
  std::string bytes = ReadBytes(scratch);
  EXPECT_GT(bytes.size(), 3u * 4096u);
  // With pages of 4096 bytes this covers offsets 4096 to 8191. The first page, which holds the
  // header, stays as it was.
  for (size_t i = 4096; i < 2 * 4096; ++i) bytes[i] = static_cast<char>(0xAB);
  return bytes;
}

std::string RandomBytes(size_t n) {
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// Makes a healthy database that has a table called prefs with other columns. Opening it succeeds,
// so the store has to look at the layout to notice that the file is not its own.
std::string ForeignDatabaseBytes(const fs::path& scratch) {
  sqlite3* db = nullptr;
  sqlite3_open(scratch.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE prefs (name TEXT, value BLOB); INSERT INTO prefs VALUES ('a', x'00');", nullptr,
               nullptr, nullptr);
  sqlite3_close(db);
  return ReadBytes(scratch);
}

TEST_F(SqliteStore, ABadFileIsMovedAsideAndAFreshStoreWorks) {
  // The damaged and foreign files are made in a folder of their own, so they are neither counted
  // as copies nor removed by the cleaning in the loop.
  TempDir scratch;
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage bytes", RandomBytes(8192)},
      {"a text file", std::string(2000, 'x') + "\nnot a database\n"},
      {"a damaged page", DamagedStoreBytes(scratch / "damaged.sqlite3")},
      {"a table of another layout", ForeignDatabaseBytes(scratch / "foreign.sqlite3")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty folder; otherwise copies from earlier cases would spoil the
    // count of one.
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    WriteBytes(file(), c.bytes);

    LogCapture log;
    {
      auto s = Open();
      ASSERT_TRUE(s->isPersistent());
      // The damaged store did contain "key 1", so this shows that nothing is carried over from a
      // bad file.
      EXPECT_FALSE(s->HasKey("key 1"));
      s->SetInt("consent", 1);
      s->SetString("OnlineNickname", "Player0001");

      const auto copies = CorruptCopies();
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(s->movedAsideTo(), copies[0]);
      EXPECT_THAT(copies[0].filename().string(), ::testing::StartsWith("prefs.sqlite3.corrupt-"));
      // The bytes are compared inside EXPECT_TRUE, which keeps kilobytes of binary data out of the
      // failure message.
      EXPECT_TRUE(ReadBytes(copies[0]) == c.bytes) << "the player's old file is kept as it was";

      // One line must name both paths, so the player can find the old file.
      const auto problems = Problems(log, "PREFS: ");
      ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(Problems(log));
      EXPECT_THAT(problems[0], HasSubstr(file().string()));
      EXPECT_THAT(problems[0], HasSubstr(copies[0].string()));
    }
    // The first store has been closed by now. Opening again proves that the replacement was really
    // written to disk and is not itself taken for a bad file.
    auto again = Open();
    EXPECT_EQ(again->GetInt("consent"), 1);
    EXPECT_EQ(again->GetString("OnlineNickname"), "Player0001");
    EXPECT_EQ(CorruptCopies().size(), 1u) << "the fresh file is healthy";
  }
}

TEST_F(SqliteStore, AnUnusableLocationKeepsValuesForTheRun) {
  // The data "folder" is a regular file, so nothing can be created inside it.
  WriteBytes(dir / "blocked", "file");
  LogCapture log;
  // The constructor does not fail here: the store falls back to memory, says so through
  // isPersistent and logs one line.
  SqlitePreferenceStore s(dir / "blocked" / "prefs.sqlite3");
  EXPECT_FALSE(s.isPersistent());
  s.SetInt("Music", 1);
  s.SetString("OnlineNickname", "Player0007");
  EXPECT_EQ(s.GetInt("Music"), 1);
  EXPECT_EQ(s.GetString("OnlineNickname"), "Player0007");
  EXPECT_THAT(Problems(log, "PREFS: "), ::testing::SizeIs(1));
  // The file in the way belongs to someone else and must be left untouched.
  EXPECT_EQ(ReadBytes(dir / "blocked"), "file");
}

// Another connection holds the write lock, as a second game instance briefly would.
class WriteLock {
 public:
  // BEGIN EXCLUSIVE takes the lock at once and holds it until Release or until the connection is
  // closed, so writes from other connections fail as long as the object lives.
  explicit WriteLock(const fs::path& file) {
    sqlite3_open(file.c_str(), &db_);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // Closing the connection also ends a transaction that is still open, so a test that leaves early
  // does not keep the file locked.
  ~WriteLock() { sqlite3_close(db_); }
  void Release() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(SqliteStore, AFailingWriteIsLoggedOnceKeptForTheRunAndSavedLater) {
  SqlitePreferenceStore s(file(), std::chrono::milliseconds(20));
  // This 0 reaches the file before the lock is taken. Reading 1 from the file at the end therefore
  // shows that the held value was saved later.
  s.SetInt("Music", 0);
  LogCapture log;
  {
    WriteLock lock(file());
    s.SetInt("Music", 1);
    s.SetFloat("Sens", 0.5f);
    // Reads must give the new values although the file still has the old one, so the game goes on
    // as if the write had worked.
    EXPECT_EQ(s.GetInt("Music"), 1);
    EXPECT_EQ(s.GetFloat("Sens"), 0.5f);
    const auto problems = Problems(log, "PREFS: ");
    ASSERT_EQ(problems.size(), 1u) << "one line for a run of failures, not one per frame";
    // The line names the key of the first failed write; the failure for Sens adds no second line.
    EXPECT_THAT(problems[0], HasSubstr("Music"));
    lock.Release();
  }
  s.SetInt("FPS", 1);  // the first write that works again takes the held values along
  // A separate store on the same file reads what is on disk, not what the first one still holds in
  // memory.
  SqlitePreferenceStore reopened(file());
  EXPECT_EQ(reopened.GetInt("Music"), 1);
  EXPECT_EQ(reopened.GetFloat("Sens"), 0.5f);
  EXPECT_EQ(reopened.GetInt("FPS"), 1);
}

TEST_F(SqliteStore, ARepeatedValueIsStillWrittenAfterAnotherInstanceChangedIt) {
  // Two game windows on one machine share the data folder.
  SqlitePreferenceStore first(file());
  SqlitePreferenceStore second(file());
  first.SetInt("Music", 1);
  second.SetInt("Music", 0);
  // The first store wrote 1 last and would see no change, but the file now holds 0 from the
  // second. Skipping the write because the value looks the same would leave 0 there.
  first.SetInt("Music", 1);
  // A third store is opened for the check, so neither of the other two can answer from its own
  // memory.
  EXPECT_EQ(SqlitePreferenceStore(file()).GetInt("Music"), 1);
}

}  // namespace
