// A writer process is killed with SIGKILL at random moments, in the middle of its writes
// or while it opens the store. Afterwards every acknowledged value is on disk, the file
// passes SQLite's integrity check, and the store opens it without moving it aside.
//
// Half the rounds kill a random number of acknowledgements in (a condition, so every
// run proves writes survive however slow the machine is); the others kill a random
// time after the start, which on a busy machine often lands inside the open, or even
// before the writer has made the file.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "services/prefs/sqlite_preference_store.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Acks {
  std::map<char, long> last;  // kind -> last acknowledged value
  int count = 0;
};

// When a round's writer is killed: after `afterAcks` acknowledgements when that is above
// 0, else `runFor` after it was started.
struct KillAt {
  int afterAcks = 0;
  std::chrono::milliseconds runFor{0};
};

// Runs the writer until `when`, then kills it; returns what it acknowledged.
Acks RunAndKill(const fs::path& file, long firstValue, KillAt when) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string program = PREFS_WRITER_PATH, path = file.string(), first = std::to_string(firstValue);
  char* argv[] = {program.data(), path.data(), first.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  EXPECT_EQ(spawned, 0);

  Acks acks;
  std::string pending;
  // Reads acknowledgements until the deadline, until `enough` of them (when above 0), or
  // (untilEnd) until the pipe closes.
  auto take = [&](bool untilEnd, std::chrono::steady_clock::time_point deadline, int enough) {
    char buffer[4096];
    for (;;) {
      if (enough > 0 && acks.count >= enough) return;
      int timeout = -1;
      if (!untilEnd && enough <= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        timeout = static_cast<int>(left.count());
      }
      pollfd p{fds[0], POLLIN, 0};
      const int ready = poll(&p, 1, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      // One line at a time while counting, so the kill lands right after the chosen one.
      const ssize_t n = read(fds[0], buffer, enough > 0 ? 1 : sizeof buffer);
      if (n <= 0) return;
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        acks.last[line[0]] = std::stol(line.substr(2));
        ++acks.count;
      }
    }
  };
  take(false, std::chrono::steady_clock::now() + when.runFor, when.afterAcks);
  if (spawned == 0 && pid > 0) kill(pid, SIGKILL);
  // Lines already in the pipe were acknowledged before the kill.
  take(true, {}, 0);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended on its own: " << status;
  return acks;
}

std::string IntegrityCheck(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* s = nullptr;
  std::string verdict = "no answer";
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    verdict = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return verdict;
}

TEST(PrefsDurability, AcknowledgedWritesSurviveSigkill) {
  const fs::path dir = fs::temp_directory_path() / ("spooker-prefs-kill-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / SqlitePreferenceStore::kFileName;

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delayMs(1, 80);
  std::uniform_int_distribution<int> ackCount(1, 300);

  long next = 1;
  int totalAcks = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    KillAt when;
    if (round % 2 == 0) when.afterAcks = ackCount(rng);
    else when.runFor = std::chrono::milliseconds(delayMs(rng));
    const Acks acks = RunAndKill(file, next, when);
    totalAcks += acks.count;
    if (when.afterAcks > 0) {
      EXPECT_GE(acks.count, when.afterAcks) << "the writer stopped before it was killed";
    }

    // A writer killed before it made the file leaves nothing to check (the store below
    // makes a fresh one).
    if (fs::exists(file)) {
      ASSERT_EQ(IntegrityCheck(file), "ok");
    }
    SqlitePreferenceStore store(file);
    ASSERT_TRUE(store.isPersistent());
    EXPECT_TRUE(store.movedAsideTo().empty());

    const long stored[] = {store.GetInt("counter.int", -1), static_cast<long>(store.GetFloat("counter.float", -1)),
                           std::stol(store.GetString("counter.text", "-1"))};
    const char kinds[] = {'i', 'f', 's'};
    for (int k = 0; k < 3; ++k) {
      const auto ack = acks.last.find(kinds[k]);
      if (ack == acks.last.end()) continue;
      EXPECT_GE(stored[k], ack->second) << kinds[k] << ": an acknowledged write was lost";
      // At most the one write that committed but was killed before its acknowledgement.
      EXPECT_LE(stored[k], ack->second + 1) << kinds[k];
    }
    for (long v : stored) next = std::max(next, v + 1);
  }
  EXPECT_GT(totalAcks, 0);
  std::printf("%d acknowledged writes over 12 kills\n", totalAcks);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".corrupt-"), std::string::npos) << e.path();
  fs::remove_all(dir);
}

}  // namespace
