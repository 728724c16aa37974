// A data folder that cannot be written (mounted read-only) or has no space left: the
// player's stored preferences are still read for the run, nothing is moved aside, and
// writes that fail say so once.
//
// The folder is a small tmpfs of the test's own, in a private mount namespace, so it can
// be made read-only or full for real even when the tests run as root (where permission
// bits stop nothing). Where mounting is not allowed, a non-root run falls back to taking
// the write permission away and a root run to the immutable attribute.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/runtime/log_sink.h"
#include "services/prefs/sqlite_preference_store.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

std::string Error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A scratch data folder that a test can make read-only (and, when it is a volume of its
// own, full).
class Scratch {
 public:
  Scratch() {
    dir_ = fs::temp_directory_path() / ("spooker-prefs-ro-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (::unshare(CLONE_NEWNS) != 0) {
      why_ = Error("unshare");
    } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = Error("making the mounts private");
    } else if (::mount("spooker-test", dir_.c_str(), "tmpfs", 0, kOptions) != 0) {
      why_ = Error("mounting a tmpfs");
    } else {
      volume_ = true;
    }
  }
  ~Scratch() {
    SetReadOnly(false);
    if (volume_) ::umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  const fs::path& dir() const { return dir_; }
  fs::path file() const { return dir_ / SqlitePreferenceStore::kFileName; }
  bool volume() const { return volume_; }
  const std::string& whyNoVolume() const { return why_; }

  // True when the folder really refuses writes now.
  bool SetReadOnly(bool on) {
    if (volume_) {
      if (::mount("spooker-test", dir_.c_str(), "tmpfs", MS_REMOUNT | (on ? MS_RDONLY : 0), kOptions) != 0)
        return false;
    } else if (::geteuid() != 0) {
      ::chmod(dir_.c_str(), on ? 0555 : 0755);
      if (fs::exists(file())) ::chmod(file().c_str(), on ? 0444 : 0644);
    } else if (!Immutable(dir_, on) || (fs::exists(file()) && !Immutable(file(), on))) {
      return false;
    }
    if (!on) return true;
    // Proof that it took: a new file cannot be made.
    const fs::path probe = dir_ / "probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }

  // Fills the volume until nothing more fits.
  void Fill() {
    std::ofstream out(dir_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
  }
  void Unfill() { fs::remove(dir_ / "filler"); }

  // Every file of the folder with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename() == "filler") continue;
      std::ifstream in(e.path(), std::ios::binary);
      out[e.path().filename().string()] =
          std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return out;
  }

 private:
  static constexpr const char* kOptions = "size=1m,mode=0755";

  static bool Immutable(const fs::path& p, bool on) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }

  fs::path dir_;
  bool volume_ = false;
  std::string why_;
};

std::vector<std::string> PrefsLines(const LogCapture& log) {
  std::vector<std::string> out;
  for (const LogRecord& r : log.records())
    if (r.line.find("PREFS: ") != std::string::npos) out.push_back(r.line);
  return out;
}

void WriteTheUsualValues(const fs::path& file) {
  SqlitePreferenceStore s(file);
  ASSERT_TRUE(s.isPersistent());
  s.SetInt("consent", 1);
  s.SetFloat("Sens", 0.37f);
  s.SetString("OnlineNickname", "Player0042");
}

// A store file from before the switch to WAL, or copied in by hand: rollback journal.
void WriteARollbackJournalFile(const fs::path& file) {
  WriteTheUsualValues(file);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

void ExpectTheUsualValues(const SqlitePreferenceStore& s) {
  EXPECT_EQ(s.GetInt("consent"), 1);
  EXPECT_EQ(s.GetFloat("Sens"), 0.37f);
  EXPECT_EQ(s.GetString("OnlineNickname"), "Player0042");
}

TEST(PrefsReadOnly, AReadOnlyFolderKeepsTheStoredValuesForTheRunAndMovesNothing) {
  const struct {
    const char* what;
    void (*write)(const fs::path&);
  } cases[] = {
      {"the store's own file", WriteTheUsualValues},
      {"a file in rollback-journal mode", WriteARollbackJournalFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    if (!scratch.volume()) std::cerr << "no volume of its own (" << scratch.whyNoVolume() << ")\n";
    c.write(scratch.file());
    const auto before = scratch.Snapshot();
    if (!scratch.SetReadOnly(true)) GTEST_SKIP() << "cannot make a folder read-only here";

    LogCapture log;
    {
      SqlitePreferenceStore s(scratch.file());
      ExpectTheUsualValues(s);
      EXPECT_TRUE(s.isReadOnly());
      EXPECT_FALSE(s.isPersistent());
      EXPECT_TRUE(s.movedAsideTo().empty());
      const auto lines = PrefsLines(log);
      ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
      EXPECT_THAT(lines[0], HasSubstr(scratch.file().string()));
      EXPECT_THAT(lines[0], ::testing::Not(HasSubstr("corrupt")));

      // Changes hold for the run, and the failing writes add nothing to the log.
      s.SetInt("consent", 0);
      s.SetString("OnlineNickname", "Player0001");
      s.SetInt("MenuCount", 3);
      EXPECT_EQ(s.GetInt("consent", -1), 0);
      EXPECT_EQ(s.GetString("OnlineNickname"), "Player0001");
      EXPECT_EQ(s.GetInt("MenuCount"), 3);
      EXPECT_EQ(PrefsLines(log).size(), 1u) << ::testing::PrintToString(PrefsLines(log));
    }
    EXPECT_EQ(scratch.Snapshot(), before) << "nothing in the folder was touched";

    ASSERT_TRUE(scratch.SetReadOnly(false));
    SqlitePreferenceStore again(scratch.file());
    ExpectTheUsualValues(again);
    EXPECT_TRUE(again.isPersistent());
    EXPECT_TRUE(again.movedAsideTo().empty());
  }
}

TEST(PrefsReadOnly, AFullDiskKeepsTheStoredValuesAndSavesOnceThereIsRoomAgain) {
  Scratch scratch;
  if (!scratch.volume()) GTEST_SKIP() << "a full disk needs a volume of its own: " << scratch.whyNoVolume();
  WriteTheUsualValues(scratch.file());
  scratch.Fill();

  LogCapture log;
  SqlitePreferenceStore s(scratch.file());
  ExpectTheUsualValues(s);
  EXPECT_TRUE(s.movedAsideTo().empty());
  s.SetInt("consent", 0);
  for (int i = 0; i < 50; ++i) s.SetString("key " + std::to_string(i), std::string(2000, 'v'));
  EXPECT_EQ(s.GetInt("consent", -1), 0);
  const auto lines = PrefsLines(log);
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_THAT(lines[0], HasSubstr(scratch.file().string()));

  scratch.Unfill();
  s.SetInt("FPS", 1);  // the first write that works takes the held ones along
  SqlitePreferenceStore again(scratch.file());
  EXPECT_EQ(again.GetInt("consent", -1), 0);
  EXPECT_EQ(again.GetString("key 49").size(), 2000u);
  EXPECT_EQ(again.GetInt("FPS"), 1);
  EXPECT_EQ(again.GetString("OnlineNickname"), "Player0042");
  for (const auto& e : fs::directory_iterator(scratch.dir()))
    EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos) << e.path();
}

}  // namespace
