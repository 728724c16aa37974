#pragma once
// The shared room directory: several spooker-servers serve one lobby through Redis.
//
// Each server keeps, under keys that live only as long as its heartbeat refreshes them:
//   spooker:server:<id>   "host port sessions rooms generation": where it is and its load
//   spooker:rooms:<id>    a hash: one field per room ("<version length>:<version><name>")
//                         holding the room's lobby entry (net::RoomList encoding, the
//                         entry's `removed` meaning "not listed": closed, hidden or full)
//   spooker:claim:<version length>:<version><name>   the id of the server that owns the
//                         name (claimed with SET NX semantics, refreshed by its owner)
//   spooker:servers       the set of server ids, for the others to find each other
// A server that dies stops refreshing: within the time to live its rooms are gone from
// every lobby and its names free again.
//
// Redis is only ever spoken to by a worker thread with a blocking hiredis context. The
// server's thread hands it work through a queue and picks up the answers in Poll(), once
// per server poll: no relay, state or call ever waits for Redis, and a create or a join
// that needs the directory is answered a poll or two later.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "server/directory_link.h"
#include "server/room_server.h"

namespace server {

class Logger;
class RoomLogic;

// "redis://host:port" (port defaults to 6379). False with a reason for anything else.
bool ParseDirectoryUrl(const std::string& url, std::string& host, uint16_t& port, std::string& why);

struct DirectoryOptions {
  std::string redisHost = "127.0.0.1";
  uint16_t redisPort = 6379;
  // Redis's AUTH: a password (and an ACL user, empty for the default one); empty: none.
  // Never written to a log.
  std::string redisUser;
  std::string redisPassword;
  std::string advertiseHost;  // where the other servers send clients for this one
  uint16_t advertisePort = 0;
  uint32_t ttlMs = 3000;  // of every key this server writes
  uint32_t heartbeatMs = 1000;
  uint32_t readIntervalMs = 500;  // how often the other servers' rooms are read
  std::string serverId;           // empty: a fresh random one
};

struct DirectoryStats {
  std::atomic<bool> connected{false};
  std::atomic<int64_t> servers{0};      // others seen alive
  std::atomic<int64_t> remoteRooms{0};  // rooms of the others
  std::atomic<int64_t> redirects{0};
  std::atomic<int64_t> commands{0};   // Redis commands sent
  std::atomic<int64_t> publishes{0};  // room changes written
  std::atomic<int64_t> outages{0};    // times the connection was lost
};

class Directory final : public RoomDirectoryLink {
 public:
  Directory(DirectoryOptions options, const Logger& log);
  ~Directory() override;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Starts the worker; it connects on its own and keeps trying while Redis is away.
  void Start(RoomLogic& logic, const ServerStats& stats);
  // Takes this server out of the directory (when Redis is there) and ends the worker.
  void Stop();
  // On the server's thread, every poll: answers, log lines and the others' rooms.
  void Poll();

  const std::string& serverId() const { return options_.serverId; }
  const DirectoryStats& stats() const { return stats_; }

  // RoomDirectoryLink
  CreateAnswer TakeCreate(SessionId id, const std::string& userId, const std::string& version, const net::CreateRoom& m,
                          int localSessions) override;
  bool TakeJoinMiss(SessionId id, const std::string& userId, const std::string& version,
                    const net::JoinRoom& m) override;
  void RoomChanged(const std::string& version, const net::RoomListEntry& entry) override;
  void RoomEnded(const std::string& version, const std::string& name) override;
  void AppendRemoteListed(const std::string& version, std::vector<net::RoomListEntry>& out) const override;
  bool HasRemoteChanges() const override { return !remoteChanges_.empty(); }
  void TakeRemoteChanges(const std::string& version, std::vector<net::RoomListEntry>& out) override;
  void DropRemoteChanges() override { remoteChanges_.clear(); }

  // The field and claim key of a room: the version's length first, so that no pair of
  // version and name can stand for another.
  static std::string FieldOf(const std::string& version, const std::string& name);

 private:
  struct RemoteRoom {
    std::string version;
    net::RoomListEntry entry;
    std::string serverId;
    std::string host;
    uint16_t port = 0;
  };
  struct ServerLoad {
    std::string id;
    std::string host;
    uint16_t port = 0;
    int64_t sessions = 0;
    int64_t rooms = 0;
  };
  // What the worker read of the others.
  struct Snapshot {
    std::vector<ServerLoad> servers;
    std::map<std::string, RemoteRoom> rooms;  // by field
  };

  // Work for the worker.
  struct Publish {
    std::string field;
    std::string blob;
  };
  struct Remove {
    std::string field;
  };
  struct Claim {
    uint64_t request;
    std::string field;
  };  // request 0: nobody waits
  struct Release {
    std::string field;
  };
  struct Lookup {
    uint64_t request;
    std::string field;
  };
  struct Load {
    int64_t sessions;
    int64_t rooms;
  };
  using Op = std::variant<Publish, Remove, Claim, Release, Lookup, Load>;

  // Its answers.
  enum class Outcome { Claimed, Taken, Unavailable, Found, NotFound };
  struct Answer {
    uint64_t request = 0;
    Outcome outcome = Outcome::Unavailable;
    std::string host;
    uint16_t port = 0;
  };
  struct Pending {
    SessionId session = -1;
    std::string userId;
    std::string version;
    std::variant<net::CreateRoom, net::JoinRoom> request;
  };

  void Enqueue(Op op);
  void RunWorker();
  void ApplySnapshot(const Snapshot& next);
  std::optional<ServerLoad> LeastLoaded() const;
  void Answered(const Answer& answer);

  DirectoryOptions options_;
  const Logger& log_;
  RoomLogic* logic_ = nullptr;
  const ServerStats* serverStats_ = nullptr;
  DirectoryStats stats_;

  // The server thread's own.
  uint64_t nextRequest_ = 1;
  std::unordered_map<uint64_t, Pending> pending_;
  Snapshot view_;
  std::map<std::string, std::vector<net::RoomListEntry>> remoteChanges_;  // by version
  int64_t lastSessions_ = -1;
  int64_t lastRooms_ = -1;

  // Shared with the worker, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Op> ops_;
  std::vector<Answer> answers_;
  std::vector<std::pair<LogLevel, std::string>> lines_;
  std::optional<Snapshot> snapshot_;
  bool stopping_ = false;
  std::atomic<bool> anythingForServer_{false};

  struct WorkerState;
  std::unique_ptr<WorkerState> worker_;
  std::thread thread_;
};

}  // namespace server
