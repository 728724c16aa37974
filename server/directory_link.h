#pragma once
// What the room rules ask of a shared room directory (server/directory.h) when several
// servers serve one lobby. Without one (the default) the rules never call out. Every
// call is made on the server's thread and returns at once: whatever needs the shared
// store is answered later, through RoomLogic's Resume/Redirect entry points.

#include <string>
#include <vector>

#include "net/protocol.h"

namespace server {

using SessionId = int32_t;

class RoomDirectoryLink {
 public:
  virtual ~RoomDirectoryLink() = default;

  enum class CreateAnswer { HereNow, Taken, Later };
  // A create that passed every local check. HereNow: create it here at once (no
  // directory at the moment); Taken: another server has the name; Later: the link
  // answers (claimed, taken or sent elsewhere).
  virtual CreateAnswer TakeCreate(SessionId id, const std::string& userId, const std::string& version,
                                  const net::CreateRoom& m, int localSessions) = 0;
  // A join for a name no room here has. False: no such room anywhere; true: the link
  // answers (a redirect, or a second look here once the store was asked).
  virtual bool TakeJoinMiss(SessionId id, const std::string& userId, const std::string& version,
                            const net::JoinRoom& m) = 0;

  // A room here changed (entry.removed: the lobby does not list it) or ended.
  virtual void RoomChanged(const std::string& version, const net::RoomListEntry& entry) = 0;
  virtual void RoomEnded(const std::string& version, const std::string& name) = 0;

  // The other servers' listed rooms, for a full list.
  virtual void AppendRemoteListed(const std::string& version, std::vector<net::RoomListEntry>& out) const = 0;
  // What the lobbies of `version` are to hear of the other servers' rooms since the
  // last flush; DropRemoteChanges forgets what no lobby here took.
  virtual bool HasRemoteChanges() const = 0;
  virtual void TakeRemoteChanges(const std::string& version, std::vector<net::RoomListEntry>& out) = 0;
  virtual void DropRemoteChanges() = 0;
};

}  // namespace server
