/*
 * Lets several game servers share one room list through Redis, while each can still run alone when
 * Redis is away. The server thread queues operations with Enqueue; a worker thread applies them
 * and hands back answers, log lines and snapshots, which Poll collects on the server thread. A
 * room name is claimed in Redis before its room is made, so a create request waits in pending_
 * until its answer returns. Each server's record carries a generation that moves when its room
 * list does, which tells the others when to read that list again.
 */
#include "server/directory.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <set>
#include <sstream>

#include "server/room_logic.h"
#include "server/secure_random.h"

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

// The servers key is a set of server ids. Under each id, the server prefix holds its record and
// the rooms prefix a hash of its rooms; the claim prefix plus a field holds the id of the name's
// owner.
constexpr std::string_view kServersKey = "spooker:servers";
constexpr std::string_view kServerPrefix = "spooker:server:";
constexpr std::string_view kRoomsPrefix = "spooker:rooms:";
constexpr std::string_view kClaimPrefix = "spooker:claim:";
// Loads are written at most this often between heartbeats.
constexpr auto kLoadWriteInterval = std::chrono::milliseconds(250);
constexpr auto kReconnectInterval = std::chrono::milliseconds(1000);
// Claims refreshed by one script call at most.
constexpr size_t kClaimsPerRefresh = 256;

// Owner of the key, or nobody: take it. Ours: keep it alive.
constexpr const char* kClaimScript =
    "local v = redis.call('GET', KEYS[1]) "
    "if v == ARGV[1] then redis.call('PEXPIRE', KEYS[1], ARGV[2]) return 1 end "
    "if v then return 0 end "
    "redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[2]) return 1";
// The same for many keys; answers the keys somebody else holds.
constexpr const char* kRefreshScript =
    "local lost = {} "
    "for i, k in ipairs(KEYS) do "
    "  local v = redis.call('GET', k) "
    "  if v == ARGV[1] then redis.call('PEXPIRE', k, ARGV[2]) "
    "  elseif not v then redis.call('SET', k, ARGV[1], 'PX', ARGV[2]) "
    "  else lost[#lost + 1] = k end "
    "end "
    "return lost";
// Deletes a claim only while it is still ours. It may have expired and been taken by another
// server, whose claim must survive.
constexpr const char* kReleaseScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end return 0";

struct ReplyFree {
  void operator()(redisReply* r) const {
    if (r) freeReplyObject(r);
  }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

// Null, nil and other reply types all come back as "", so callers test for empty. The length is
// used because room entries are binary and may hold zero bytes.
std::string Str(const redisReply* r) { return r && r->type == REDIS_REPLY_STRING ? std::string(r->str, r->len) : ""; }

// The whole text must be the number: "12" passes, while "", "12x" and " 12" fail, as does a value
// too large for 64 bits.
bool ParseInt(std::string_view text, int64_t& out) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// "host port sessions rooms generation"
struct ServerRecord {
  std::string host;
  uint16_t port = 0;
  int64_t sessions = 0;
  int64_t rooms = 0;
  int64_t generation = 0;
};

// Another server wrote this text, so the port's range and the host's length are checked before
// clients are sent there. Fields after the fifth are ignored.
std::optional<ServerRecord> ParseServerRecord(const std::string& text) {
  std::istringstream in(text);
  ServerRecord r;
  std::string port, sessions, rooms, generation;
  if (!(in >> r.host >> port >> sessions >> rooms >> generation)) return std::nullopt;
  int64_t p = 0;
  if (!ParseInt(port, p) || p <= 0 || p > 65535 || !ParseInt(sessions, r.sessions) || !ParseInt(rooms, r.rooms) ||
      !ParseInt(generation, r.generation) || r.host.size() > net::limits::kMaxHostName) {
    return std::nullopt;
  }
  r.port = static_cast<uint16_t>(p);
  return r;
}

// The version back out of a field: "<length>:<version><name>".
bool SplitField(const std::string& field, std::string& version, std::string& name) {
  // The first colon is the right one even when the version or name holds colons, as only digits
  // stand before it. In "3:1.2Den" the length 3 gives version "1.2" and leaves "Den" as the name.
  const size_t colon = field.find(':');
  int64_t length = 0;
  if (colon == std::string::npos || !ParseInt(std::string_view(field).substr(0, colon), length) || length < 0 ||
      static_cast<size_t>(length) > field.size() - colon - 1) {
    return false;
  }
  version = field.substr(colon + 1, static_cast<size_t>(length));
  name = field.substr(colon + 1 + static_cast<size_t>(length));
  return true;
}

}  // namespace

bool ParseDirectoryUrl(const std::string& url, std::string& host, uint16_t& port, std::string& why) {
  constexpr std::string_view kScheme = "redis://";
  if (url.rfind(kScheme, 0) != 0) {
    why = net::EscapeForLog(url, 64) + " does not start with redis://";
    return false;
  }
  std::string rest = url.substr(kScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  // A user or password in the URL is refused, since credentials come from the options; so is a
  // path or database number.
  if (rest.find('@') != std::string::npos || rest.find('/') != std::string::npos) {
    why = net::EscapeForLog(url, 64) + " is not of the form redis://host:port";
    return false;
  }
  const size_t colon = rest.rfind(':');
  host = colon == std::string::npos ? rest : rest.substr(0, colon);
  port = 6379;
  if (colon != std::string::npos) {
    int64_t p = 0;
    if (!ParseInt(std::string_view(rest).substr(colon + 1), p) || p < 1 || p > 65535) {
      why = net::EscapeForLog(url, 64) + " has no port of 1 to 65535";
      return false;
    }
    port = static_cast<uint16_t>(p);
  }
  // A colon still in the host means there were several, as in a bare IPv6 address, which is not
  // supported.
  if (host.empty() || host.find(':') != std::string::npos) {
    why = net::EscapeForLog(url, 64) + " names no host";
    return false;
  }
  return true;
}

// The length in front keeps pairs apart that would otherwise join to the same text: version "1"
// with name "2a" gives "1:12a", version "12" with name "a" gives "2:12a".
std::string Directory::FieldOf(const std::string& version, const std::string& name) {
  return std::to_string(version.size()) + ":" + version + name;
}

// ---------------------------------------------------------------------------
// The worker: the only code that talks to Redis.

struct Directory::WorkerState {
  redisContext* ctx = nullptr;
  // Kept up to date even while Redis is away, as resync rebuilds the hash from it.
  std::map<std::string, std::string> published;  // field -> entry, as this server last wrote it
  std::set<std::string> claims;                  // fields this server holds, or wants back
  std::set<std::string> conflicted;              // claimed by another server as well: not published
  int64_t sessions = 0;
  int64_t rooms = 0;
  // Raised after each change to this server's room hash. Other servers read the hash again when
  // they see a different number.
  int64_t generation = 0;
  // The record in Redis is behind sessions, rooms or generation; the main loop writes it once
  // kLoadWriteInterval has passed.
  bool recordDirty = true;
  bool everConnected = false;
  // Holds the outage warning to one line, however many reconnects fail; cleared on a successful
  // join.
  bool toldDown = false;
  Clock::time_point nextConnect{};
  Clock::time_point nextHeartbeat{};
  Clock::time_point nextRead{};
  Clock::time_point lastRecordWrite{};
  Clock::time_point lastReadOk{};
  bool haveRemote = false;
  struct Cached {
    // Starts at -1 so that a server seen for the first time counts as stale even at generation 0.
    int64_t generation = -1;
    ServerRecord record;
    std::vector<std::pair<std::string, net::RoomListEntry>> rooms;  // field, entry
  };
  std::map<std::string, Cached> others;
  std::string lastSnapshotKey;  // what the last snapshot was made of

  ~WorkerState() {
    if (ctx) redisFree(ctx);
  }
};

Directory::Directory(DirectoryOptions options, const Logger& log)
    : options_(std::move(options)), log_(log), worker_(std::make_unique<WorkerState>()) {
  // The id must differ between servers: the claim scripts take an equal id for the owner itself,
  // so two servers sharing one would both get the same name.
  if (options_.serverId.empty()) options_.serverId = RandomHex(8);
}

Directory::~Directory() { Stop(); }

// Keeps pointers to both arguments, which must live until Stop has returned, since Stop polls once
// more. A call while the worker runs only replaces the pointers.
void Directory::Start(RoomLogic& logic, const ServerStats& stats) {
  logic_ = &logic;
  serverStats_ = &stats;
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { RunWorker(); });
}

// The worker applies what is already queued and takes its keys out of Redis before it ends, so the
// join can wait on network timeouts.
void Directory::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  Poll();  // the last lines
}

void Directory::Enqueue(Op op) {
  {
    std::lock_guard lock(mutex_);
    ops_.push_back(std::move(op));
  }
  wake_.notify_one();
}

// Runs on its own thread and alone touches WorkerState, which therefore needs no lock. The lambdas
// below share `w`; the mutex is held just for the queues and for stopping_, never across a Redis
// call, so a slow Redis does not hold up the server thread.
void Directory::RunWorker() {
  WorkerState& w = *worker_;
  const std::string self = options_.serverId;
  const std::string serverKey = std::string(kServerPrefix) + self;
  const std::string roomsKey = std::string(kRoomsPrefix) + self;
  const std::string ttl = std::to_string(options_.ttlMs);
  const std::string where = options_.redisHost + ":" + std::to_string(options_.redisPort);

  auto say = [&](LogLevel level, std::string line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(level, std::move(line));
    anythingForServer_ = true;
  };
  auto answer = [&](Answer a) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(a));
    anythingForServer_ = true;
  };
  auto publishSnapshot = [&](Snapshot snap) {
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(snap);
    anythingForServer_ = true;
  };

  auto drop = [&](const char* what) {
    if (!w.ctx) return;
    // Copied before redisFree, which frees the context and the error text in it.
    const std::string err = w.ctx->err ? std::string(w.ctx->errstr) : std::string(what);
    redisFree(w.ctx);
    w.ctx = nullptr;
    stats_.connected = false;
    ++stats_.outages;
    w.nextConnect = Clock::now() + kReconnectInterval;
    if (!w.toldDown) {
      w.toldDown = true;
      say(LogLevel::Warning, "DIRECTORY: lost Redis at " + where + " (" + err +
                                 "): this server serves its own rooms and lobby alone until it is back");
    }
  };
  // One command, or an empty reply (and the connection dropped) when Redis failed.
  auto command = [&](std::initializer_list<std::string_view> args) -> Reply {
    if (!w.ctx) return nullptr;
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (auto a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    ++stats_.commands;
    Reply r(static_cast<redisReply*>(redisCommandArgv(w.ctx, static_cast<int>(argv.size()), argv.data(), lens.data())));
    // No reply at all means the connection failed, and drop frees it. An error reply keeps the
    // connection and is returned, so callers must check the type, not just for null.
    if (!r) {
      drop("no reply");
    } else if (r->type == REDIS_REPLY_ERROR) {
      say(LogLevel::Error, "DIRECTORY: Redis refused a command: " + net::EscapeForLog(std::string(r->str, r->len), 96));
    }
    return r;
  };
  // Queues a command without reading its reply. Each append must be matched by one reply in
  // collect before command() is used, or command() would receive the reply of an earlier call.
  auto append = [&](const std::vector<std::string>& args) {
    if (!w.ctx) return;
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    ++stats_.commands;
    redisAppendCommandArgv(w.ctx, static_cast<int>(argv.size()), argv.data(), lens.data());
  };
  // The replies of `count` appended commands; false when the connection failed.
  auto collect = [&](size_t count, std::vector<Reply>* out) {
    for (size_t i = 0; i < count; ++i) {
      if (!w.ctx) return false;
      void* raw = nullptr;
      // Queued commands are sent here, when the first reply is asked for, so a batch costs about
      // one round trip.
      if (redisGetReply(w.ctx, &raw) != REDIS_OK || !raw) {
        drop("no reply");
        return false;
      }
      Reply r(static_cast<redisReply*>(raw));
      if (out) out->push_back(std::move(r));
    }
    return true;
  };

  auto writeRecord = [&] {
    const std::string record = options_.advertiseHost + " " + std::to_string(options_.advertisePort) + " " +
                               std::to_string(w.sessions) + " " + std::to_string(w.rooms) + " " +
                               std::to_string(w.generation);
    // The record expires unless it is rewritten within the ttl, which is how the others notice a
    // server that died. SADD is repeated because a server that found the record missing will have
    // removed this id from the set.
    append({"SET", serverKey, record, "PX", ttl});
    append({"SADD", std::string(kServersKey), self});
    w.lastRecordWrite = Clock::now();
    w.recordDirty = false;
    return collect(2, nullptr);
  };

  // Gives up listing a room whose name another server holds; the room itself goes on here.
  // Repeated calls for the same field do nothing, so the warning comes once.
  auto lose = [&](const std::string& field) {
    if (!w.conflicted.insert(field).second) return;
    std::string version, name;
    SplitField(field, version, name);
    say(LogLevel::Warning, "DIRECTORY: room " + net::EscapeForLog(name) +
                               " has the same name as a room of another server: it stays here, listed only here");
    if (w.published.contains(field)) {
      append({"HDEL", roomsKey, field});
      ++w.generation;
      w.recordDirty = true;
      collect(1, nullptr);
    }
  };

  // Renews the record, the room hash and the claims, each of which would otherwise expire after
  // the ttl. Must run more often than that.
  auto heartbeat = [&] {
    if (!writeRecord()) return;
    append({"PEXPIRE", roomsKey, ttl});
    if (!collect(1, nullptr)) return;
    std::vector<std::string> batch;
    auto flush = [&] {
      if (batch.empty()) return;
      // EVAL takes the script, the number of keys, the keys and then the arguments, so ARGV[1] is
      // this server's id and ARGV[2] the ttl.
      std::vector<std::string> args = {"EVAL", kRefreshScript, std::to_string(batch.size())};
      args.insert(args.end(), batch.begin(), batch.end());
      args.push_back(self);
      args.push_back(ttl);
      append(args);
      std::vector<Reply> replies;
      if (!collect(1, &replies)) return;
      const redisReply* r = replies.front().get();
      if (r->type == REDIS_REPLY_ARRAY) {
        for (size_t i = 0; i < r->elements; ++i) {
          // The script answers whole keys; cutting off the claim prefix gives the field that the
          // sets here are keyed by.
          const std::string key = Str(r->element[i]);
          if (key.size() > kClaimPrefix.size()) lose(key.substr(kClaimPrefix.size()));
        }
      }
      batch.clear();
    };
    for (const auto& field : w.claims) {
      // Conflicted names are left out, as asking again would not make them ours while the other
      // server keeps them.
      if (w.conflicted.contains(field)) continue;
      batch.push_back(std::string(kClaimPrefix) + field);
      if (batch.size() == kClaimsPerRefresh) flush();
    }
    flush();
  };

  // Everything this server holds, written again: after a start or an outage.
  auto resync = [&] {
    // Clears what an earlier connection left, including rooms that ended during the outage.
    append({"DEL", roomsKey});
    if (!collect(1, nullptr)) return;
    heartbeat();  // claims first: a name another server took meanwhile is not listed
    size_t n = 0;
    for (const auto& [field, blob] : w.published) {
      if (w.conflicted.contains(field)) continue;
      append({"HSET", roomsKey, field, blob});
      ++n;
    }
    if (n > 0) {
      append({"PEXPIRE", roomsKey, ttl});
      if (!collect(n + 1, nullptr)) return;
    }
    // Raised after the hash is filled. A server that read it half written under the old number
    // will see the new one and read it again.
    ++w.generation;
    writeRecord();
  };

  // Reads the records of all other servers, but the rooms of just those whose generation changed,
  // so a quiet network costs little per round. A failure on the way returns before the snapshot is
  // replaced.
  auto readOthers = [&] {
    Reply members = command({"SMEMBERS", kServersKey});
    if (!members || members->type != REDIS_REPLY_ARRAY) return;
    std::vector<std::string> ids;
    for (size_t i = 0; i < members->elements; ++i) {
      std::string id = Str(members->element[i]);
      if (id != self && !id.empty()) ids.push_back(std::move(id));
    }
    // One GET per id goes out as a batch, so records[i] belongs to ids[i].
    for (const auto& id : ids) append({"GET", std::string(kServerPrefix) + id});
    std::vector<Reply> records;
    if (!collect(ids.size(), &records)) return;
    std::map<std::string, WorkerState::Cached> alive;
    std::vector<std::string> dead;
    for (size_t i = 0; i < ids.size(); ++i) {
      const auto record =
          records[i]->type == REDIS_REPLY_STRING ? ParseServerRecord(Str(records[i].get())) : std::nullopt;
      // An expired or unreadable record counts as a dead server: its id leaves the set and its
      // rooms the next snapshot. A live one adds itself back with its next record.
      if (!record) {
        dead.push_back(ids[i]);
        continue;
      }
      WorkerState::Cached& c = alive[ids[i]];
      if (auto old = w.others.find(ids[i]); old != w.others.end()) c = std::move(old->second);
      const bool stale = c.generation != record->generation;
      c.record = *record;
      if (!stale) continue;
      Reply all = command({"HGETALL", std::string(kRoomsPrefix) + ids[i]});
      if (!all) return;
      c.rooms.clear();
      c.generation = record->generation;
      if (all->type != REDIS_REPLY_ARRAY) continue;
      // HGETALL answers fields and values in turn, so each step takes two elements.
      for (size_t k = 0; k + 1 < all->elements; k += 2) {
        const std::string field = Str(all->element[k]);
        const std::string blob = Str(all->element[k + 1]);
        net::ServerMessage decoded;
        const auto* bytes = reinterpret_cast<const uint8_t*>(blob.data());
        if (!net::Decode(std::span<const uint8_t>(bytes, blob.size()), decoded)) continue;
        const auto* list = std::get_if<net::RoomList>(&decoded);
        // An entry is published as a RoomList of exactly one room; anything else is skipped
        // without losing the server's other rooms.
        if (!list || list->rooms.size() != 1) continue;
        c.rooms.emplace_back(field, list->rooms.front());
      }
    }
    for (const auto& id : dead) append({"SREM", std::string(kServersKey), id});
    if (!collect(dead.size(), nullptr)) return;
    w.others = std::move(alive);
    w.lastReadOk = Clock::now();

    // A new snapshot only when something in it moved.
    std::string key;
    for (const auto& [id, c] : w.others) {
      key += id + "/" + std::to_string(c.generation) + "/" + std::to_string(c.record.sessions) + "/" +
             std::to_string(c.record.rooms) + ";";
    }
    // With no change in ids, generations or loads the server thread gets nothing to compare. With
    // no other servers from the start both keys are empty, and no snapshot is sent.
    if (key == w.lastSnapshotKey) return;
    w.lastSnapshotKey = key;
    Snapshot snap;
    for (const auto& [id, c] : w.others) {
      snap.servers.push_back({id, c.record.host, c.record.port, c.record.sessions, c.record.rooms});
      for (const auto& [field, entry] : c.rooms) {
        std::string version, name;
        // The field and the entry inside must agree on the name, as lookups go by the field while
        // the list shows the entry.
        if (!SplitField(field, version, name) || name != entry.name) continue;
        snap.rooms[field] = RemoteRoom{version, entry, id, c.record.host, c.record.port};
      }
    }
    w.haveRemote = !snap.rooms.empty() || !snap.servers.empty();
    stats_.servers = static_cast<int64_t>(snap.servers.size());
    stats_.remoteRooms = static_cast<int64_t>(snap.rooms.size());
    publishSnapshot(std::move(snap));
  };

  // A connection that came to nothing: freed, tried again later, and said once.
  auto giveUp = [&](redisContext* c, const std::string& what, const std::string& until) {
    if (c) redisFree(c);
    w.nextConnect = Clock::now() + kReconnectInterval;
    if (!w.toldDown) {
      w.toldDown = true;
      say(LogLevel::Warning,
          "DIRECTORY: " + what + ": this server serves its own rooms and lobby alone until " + until);
    }
  };

  auto connect = [&] {
    // Half a second to connect, then one second for each read or write, so an unresponsive Redis
    // delays queued operations by a bounded time per call.
    timeval tv{0, 500 * 1000};
    redisContext* c = redisConnectWithTimeout(options_.redisHost.c_str(), options_.redisPort, tv);
    if (!c || c->err) {
      const std::string err = c ? std::string(c->errstr) : std::string("no memory");
      giveUp(c, "cannot reach Redis at " + where + " (" + err + ")", "it can");
      return;
    }
    timeval io{1, 0};
    redisSetTimeout(c, io);
    // The credentials first when there are any, else a ping: either way a Redis that
    // will not take this server's commands is found out here, not by every command.
    std::vector<const char*> argv = {"PING"};
    if (!options_.redisPassword.empty()) {
      argv = {"AUTH"};
      if (!options_.redisUser.empty()) argv.push_back(options_.redisUser.c_str());
      argv.push_back(options_.redisPassword.c_str());
    }
    ++stats_.commands;
    Reply hello(static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(argv.size()), argv.data(), nullptr)));
    if (!hello || hello->type == REDIS_REPLY_ERROR) {
      // Redis's own words ("NOAUTH ...", "WRONGPASS ...") never hold the password.
      const std::string err = !hello ? std::string(c->err ? c->errstr : "no reply")
                                     : net::EscapeForLog(std::string(hello->str, hello->len), 96);
      giveUp(c, "Redis at " + where + " does not take this server (" + err + ")", "it does");
      return;
    }
    w.ctx = c;
    resync();
    // resync may have dropped the connection again. Leaving before `connected` is set keeps
    // TakeCreate on its local path.
    if (!w.ctx) return;
    stats_.connected = true;
    say(LogLevel::Info, std::string("DIRECTORY: ") + (w.everConnected ? "rejoined" : "joined") + " Redis at " + where +
                            " as server " + self + " (clients sent to " + options_.advertiseHost + ":" +
                            std::to_string(options_.advertisePort) + ")");
    w.everConnected = true;
    w.toldDown = false;
    w.nextHeartbeat = Clock::now() + std::chrono::milliseconds(options_.heartbeatMs);
    readOthers();
    w.nextRead = Clock::now() + std::chrono::milliseconds(options_.readIntervalMs);
  };

  auto apply = [&](Op& op) {
    std::visit(
        [&](auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, Publish>) {
            // Remembered before the connection is checked, so that resync can write it later.
            w.published[o.field] = o.blob;
            ++stats_.publishes;
            if (!w.ctx || w.conflicted.contains(o.field)) return;
            // The hash is written before the new generation reaches the record; in the other order
            // a reader could note the new number with the old rooms and not look again.
            append({"HSET", roomsKey, o.field, o.blob});
            ++w.generation;
            w.recordDirty = true;
            collect(1, nullptr);
          } else if constexpr (std::is_same_v<T, Remove>) {
            w.published.erase(o.field);
            // A conflicted room was already taken out of the hash, so there is nothing to delete
            // for it.
            const bool wasConflicted = w.conflicted.erase(o.field) > 0;
            if (!w.ctx || wasConflicted) return;
            append({"HDEL", roomsKey, o.field});
            ++w.generation;
            w.recordDirty = true;
            collect(1, nullptr);
          } else if constexpr (std::is_same_v<T, Claim>) {
            // Inserted before asking, so a claim that gets no answer stays in the set and the next
            // heartbeat, or the one in resync, tries it again.
            w.claims.insert(o.field);
            w.conflicted.erase(o.field);
            Reply r = command({"EVAL", kClaimScript, "1", std::string(kClaimPrefix) + o.field, self, ttl});
            // Stands when Redis is away or refuses the command. Answered then lets the room be
            // made here, so an outage does not stop play.
            Outcome outcome = Outcome::Unavailable;
            if (r && r->type == REDIS_REPLY_INTEGER) outcome = r->integer == 1 ? Outcome::Claimed : Outcome::Taken;
            if (outcome == Outcome::Taken) {
              w.claims.erase(o.field);
              if (o.request == 0) lose(o.field);  // made here while Redis was away
            }
            // Request 0 marks a claim for a room that was made already, with nobody waiting for
            // the answer.
            if (o.request != 0) answer({o.request, outcome, "", 0});
          } else if constexpr (std::is_same_v<T, Release>) {
            w.claims.erase(o.field);
            w.conflicted.erase(o.field);
            command({"EVAL", kReleaseScript, "1", std::string(kClaimPrefix) + o.field, self});
          } else if constexpr (std::is_same_v<T, Lookup>) {
            // NotFound stands when the name is unclaimed, claimed by this server, or its owner's
            // record has expired.
            Answer a{o.request, Outcome::NotFound, "", 0};
            Reply owner = command({"GET", std::string(kClaimPrefix) + o.field});
            const std::string id = Str(owner.get());
            if (!id.empty() && id != self) {
              Reply record = command({"GET", std::string(kServerPrefix) + id});
              if (auto parsed = ParseServerRecord(Str(record.get()))) {
                a.outcome = Outcome::Found;
                a.host = parsed->host;
                a.port = parsed->port;
              }
            }
            answer(std::move(a));
          } else if constexpr (std::is_same_v<T, Load>) {
            // Only marks the record; the main loop writes it, so rapid joins and leaves are merged
            // into one write per interval.
            if (o.sessions != w.sessions || o.rooms != w.rooms) w.recordDirty = true;
            w.sessions = o.sessions;
            w.rooms = o.rooms;
          }
        },
        op);
  };

  std::deque<Op> batch;
  for (;;) {
    bool stop = false;
    {
      std::unique_lock lock(mutex_);
      // Wakes for new work, or after 50 ms at the latest, so the timers below run on an idle
      // server too. That is also their precision.
      wake_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stopping_ || !ops_.empty(); });
      // Takes the whole queue at once, in order, and leaves the empty batch in its place; the lock
      // is released before the Redis calls.
      batch.swap(ops_);
      stop = stopping_;
    }
    const auto now = Clock::now();
    // Before the batch, so that operations queued while away can use the new connection in this
    // same round.
    if (!w.ctx && now >= w.nextConnect) connect();
    for (auto& op : batch) apply(op);
    batch.clear();
    // Checked after the batch, so a room ended just before Stop is still removed from Redis.
    if (stop) break;
    if (w.ctx && now >= w.nextHeartbeat) {
      heartbeat();
      w.nextHeartbeat = now + std::chrono::milliseconds(options_.heartbeatMs);
    }
    if (w.ctx && w.recordDirty && now - w.lastRecordWrite >= kLoadWriteInterval) writeRecord();
    if (w.ctx && now >= w.nextRead) {
      readOthers();
      w.nextRead = now + std::chrono::milliseconds(options_.readIntervalMs);
    }
    // Away from Redis, the others' rooms are not known any more once their keys would
    // have lived out: this lobby shows this server's rooms alone.
    if (!w.ctx && w.haveRemote && now - w.lastReadOk > std::chrono::milliseconds(options_.ttlMs)) {
      w.haveRemote = false;
      w.others.clear();
      w.lastSnapshotKey.clear();
      stats_.servers = 0;
      stats_.remoteRooms = 0;
      publishSnapshot(Snapshot{});
    }
  }
  // Leaving in order: the others need not wait for the keys to run out.
  if (w.ctx) {
    append({"DEL", serverKey});
    append({"SREM", std::string(kServersKey), self});
    append({"DEL", roomsKey});
    size_t n = 3;
    // Claims are released one by one by script, as some may belong to another server by now.
    for (const auto& field : w.claims) {
      append({"EVAL", kReleaseScript, "1", std::string(kClaimPrefix) + field, self});
      ++n;
    }
    collect(n, nullptr);
    redisFree(w.ctx);
    w.ctx = nullptr;
    say(LogLevel::Info, "DIRECTORY: left Redis at " + where);
  }
  stats_.connected = false;
}

// ---------------------------------------------------------------------------
// The server thread's side

void Directory::Poll() {
  if (serverStats_) {
    const int64_t sessions = serverStats_->sessions.load();
    const int64_t rooms = serverStats_->rooms.load();
    if (sessions != lastSessions_ || rooms != lastRooms_) {
      lastSessions_ = sessions;
      lastRooms_ = rooms;
      Enqueue(Load{sessions, rooms});
    }
  }
  // Lets an idle call return without the lock. The flag is cleared before the queues are taken, so
  // an item added in between raises it again for the next call.
  if (!anythingForServer_.exchange(false)) return;
  std::vector<Answer> answers;
  std::vector<std::pair<LogLevel, std::string>> lines;
  std::optional<Snapshot> snapshot;
  {
    // The queues are swapped out and handled after the lock is gone, because Answered may call
    // Enqueue, which takes the same mutex.
    std::lock_guard lock(mutex_);
    answers.swap(answers_);
    lines.swap(lines_);
    snapshot.swap(snapshot_);
  }
  for (const auto& [level, line] : lines) log_.Write(level, line);
  // Before the answers, so that requests resumed by them meet the newest view.
  if (snapshot) ApplySnapshot(*snapshot);
  for (const auto& a : answers) Answered(a);
}

void Directory::Answered(const Answer& a) {
  auto it = pending_.find(a.request);
  if (it == pending_.end()) return;
  // Moved out and erased before the logic is called, so no iterator is held over calls that might
  // change pending_.
  Pending p = std::move(it->second);
  pending_.erase(it);
  if (!logic_) return;
  if (const auto* create = std::get_if<net::CreateRoom>(&p.request)) {
    const std::string field = FieldOf(p.version, create->name);
    switch (a.outcome) {
      case Outcome::Claimed:
      case Outcome::Unavailable:
        logic_->ResumeCreate(p.session, p.userId, *create);
        // Nobody took it in the end (the player went, or a local bound said no).
        if (a.outcome == Outcome::Claimed && !logic_->HasRoom(p.version, create->name)) Enqueue(Release{field});
        break;
      // Taken is what reaches this for a create: the other server keeps the name and the player is
      // told that it exists.
      default:
        logic_->FailCreate(p.session, p.userId, net::code::kAlreadyExists, "a room with that name exists");
        break;
    }
  } else if (const auto* join = std::get_if<net::JoinRoom>(&p.request)) {
    if (a.outcome == Outcome::Found) {
      ++stats_.redirects;
      logic_->SendRedirect(p.session, p.userId, net::Redirect{net::MsgKind::JoinRoom, a.host, a.port});
    } else {
      // Resumed as a purely local join, which settles what the player is told when no other server
      // has the room.
      logic_->ResumeJoin(p.session, p.userId, *join);
    }
  }
}

// Compares the new snapshot with the current view and queues just the differences for each
// version, until TakeRemoteChanges fetches them. Runs before view_ is replaced, as the old entries
// are needed for the comparison.
void Directory::ApplySnapshot(const Snapshot& next) {
  auto gone = [](const RemoteRoom& r) {
    net::RoomListEntry e;
    e.name = r.entry.name;
    e.isOpen = false;
    e.removed = true;
    return e;
  };
  for (const auto& [field, room] : next.rooms) {
    auto old = view_.rooms.find(field);
    const bool wasListed = old != view_.rooms.end() && !old->second.entry.removed;
    const bool listed = !room.entry.removed;
    // A listed room is reported when it is new or its entry differs, for example in its player
    // count. An unlisted one is reported once, when it was listed before, so that clients drop it.
    if (listed ? (!wasListed || !(old->second.entry == room.entry)) : wasListed) {
      remoteChanges_[room.version].push_back(room.entry);
    }
  }
  // Rooms that vanished from the snapshot have no entry to pass on, so a removal entry is made
  // from the name.
  for (const auto& [field, room] : view_.rooms) {
    if (!room.entry.removed && !next.rooms.contains(field)) remoteChanges_[room.version].push_back(gone(room));
  }
  view_ = next;
}

std::optional<Directory::ServerLoad> Directory::LeastLoaded() const {
  std::optional<ServerLoad> best;
  for (const auto& s : view_.servers) {
    // Equal loads are settled by the smaller id, so the choice does not depend on the order of the
    // servers. Empty when no other server is known.
    if (!best || s.sessions < best->sessions || (s.sessions == best->sessions && s.id < best->id)) best = s;
  }
  return best;
}

// Tells the logic whether to make the room now, refuse the name or wait. Later means that the
// player is answered elsewhere: by a redirect here, or by Answered once the claim is back.
RoomDirectoryLink::CreateAnswer Directory::TakeCreate(SessionId id, const std::string& userId,
                                                      const std::string& version, const net::CreateRoom& m,
                                                      int localSessions) {
  const std::string field = FieldOf(version, m.name);
  if (!stats_.connected) {
    // Made here for now; the worker claims the name when Redis is back.
    Enqueue(Claim{0, field});
    return CreateAnswer::HereNow;
  }
  // A quick refusal from the last snapshot. A name taken since then gets past this and is caught
  // by the claim, which decides.
  if (view_.rooms.contains(field)) return CreateAnswer::Taken;
  // Placement: on the least loaded server, unless this one is about as loaded. The
  // margin keeps two servers of nearly equal load from sending a room to and fro on
  // loads a heartbeat old.
  if (auto least = LeastLoaded()) {
    // A tenth of the local sessions, but at least 2. With 50 here the margin is 5, so another
    // server needs 44 or fewer to get the room; with 10 here it needs 7 or fewer.
    const int64_t margin = std::max<int64_t>(2, localSessions / 10);
    if (least->sessions + margin < localSessions) {
      ++stats_.redirects;
      logic_->SendRedirect(id, userId, net::Redirect{net::MsgKind::CreateRoom, least->host, least->port});
      return CreateAnswer::Later;
    }
  }
  const uint64_t request = nextRequest_++;
  // Stored before the claim is queued, so that the answer finds its request.
  pending_[request] = Pending{id, userId, version, m};
  Enqueue(Claim{request, field});
  return CreateAnswer::Later;
}

// Called for a room this server does not have. True means the answer is sent or will follow
// through Answered; false leaves the reply to the caller.
bool Directory::TakeJoinMiss(SessionId id, const std::string& userId, const std::string& version,
                             const net::JoinRoom& m) {
  const std::string field = FieldOf(version, m.name);
  if (auto it = view_.rooms.find(field); it != view_.rooms.end()) {
    ++stats_.redirects;
    logic_->SendRedirect(id, userId, net::Redirect{net::MsgKind::JoinRoom, it->second.host, it->second.port});
    return true;
  }
  if (!stats_.connected) return false;
  // Perhaps made a moment ago, before this server read the others again: ask the claim.
  const uint64_t request = nextRequest_++;
  pending_[request] = Pending{id, userId, version, m};
  Enqueue(Lookup{request, field});
  return true;
}

// Encodes the entry as a room list of one, the form readOthers expects. An entry that cannot be
// encoded is not published.
void Directory::RoomChanged(const std::string& version, const net::RoomListEntry& entry) {
  std::vector<uint8_t> bytes;
  if (!net::Encode(net::ServerMessage(net::RoomList{false, {entry}}), bytes)) return;
  Enqueue(Publish{FieldOf(version, entry.name), std::string(bytes.begin(), bytes.end())});
}

void Directory::RoomEnded(const std::string& version, const std::string& name) {
  const std::string field = FieldOf(version, name);
  // The listing goes before the claim. The other way round, another server could take the name
  // while this one still listed its old room.
  Enqueue(Remove{field});
  Enqueue(Release{field});
}

// Gives the full remote list of one version, for a client that has nothing yet; later changes come
// from TakeRemoteChanges.
void Directory::AppendRemoteListed(const std::string& version, std::vector<net::RoomListEntry>& out) const {
  for (const auto& [field, room] : view_.rooms) {
    if (room.version == version && !room.entry.removed) out.push_back(room.entry);
  }
}

// Hands over the changes gathered since the last call and forgets them, so one caller per version
// must pass them on to all its clients.
void Directory::TakeRemoteChanges(const std::string& version, std::vector<net::RoomListEntry>& out) {
  auto it = remoteChanges_.find(version);
  if (it == remoteChanges_.end()) return;
  for (auto& e : it->second) out.push_back(std::move(e));
  remoteChanges_.erase(it);
}

}  // namespace server
