#pragma once
// What an operator sees of a running server: the monitoring text format on
// --metrics host:port (off by default), and one status line in the log a minute.
//
// Everything is counted on the server's thread; the exporter's own threads only read.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/protocol.h"

namespace server {

struct ServerStats;
struct DirectoryStats;

// "host:port" with an IPv4 address or a host name; false with a reason.
bool ParseMetricsAddress(const std::string& text, std::string& why);

class ServerMetrics {
 public:
  // `listen` empty: no exporter, only the figures the status line needs.
  explicit ServerMetrics(const std::string& listen);
  ~ServerMetrics();
  ServerMetrics(const ServerMetrics&) = delete;
  ServerMetrics& operator=(const ServerMetrics&) = delete;

  bool exporting() const;

  void CountClose(net::DisconnectReason reason);
  // An answer that refused something: the operation refused and its code.
  void CountRefusal(net::MsgKind answer, int32_t code);
  // How long a poll that relayed something took from reading to sending (ms).
  void ObserveRelay(double ms);
  // Bytes ENet moved since the last call.
  void AddBytes(uint64_t in, uint64_t out);
  // Copies the server's counters into the exported ones.
  void Refresh(const ServerStats& stats, const DirectoryStats* directory, bool directoryConfigured);
  // The status line of the last minute, once `every` has passed since the previous one
  // (empty otherwise).
  std::string StatusLineIfDue(const ServerStats& stats, const DirectoryStats* directory, bool directoryConfigured,
                              std::chrono::steady_clock::time_point now,
                              std::chrono::seconds every = std::chrono::seconds(60));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
