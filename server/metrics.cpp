/*
 * Turns the server's running numbers into Prometheus series, served over HTTP when an address is
 * given, and into a periodic one-line status text. Closes, refusals, relay times and bytes are
 * pushed in as they happen, while Refresh pulls the rest from the atomic totals in ServerStats and
 * DirectoryStats. What is pushed feeds both a Prometheus metric and a plain window or total that
 * StatusLineIfDue reads. Those plain members have no lock, so calls that touch them must not
 * overlap.
 */
#include "server/metrics.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/summary.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "server/directory.h"
#include "server/room_server.h"

namespace server {

// Splits at the last colon: what follows must be a port, while what precedes it only has to be
// there. why is written on refusal only, with the input escaped.
bool ParseMetricsAddress(const std::string& text, std::string& why) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    why = net::EscapeForLog(text, 64) + " is not host:port";
    return false;
  }
  const std::string port = text.substr(colon + 1);
  int value = 0;
  for (char c : port) {
    // The bound is tested before each further digit, so value cannot overflow however long the
    // port is: for 1234567 it stands at 123456 when the 7 comes up, and becomes -1. 70000 leaves
    // the loop as it is and fails the range test below.
    if (c < '0' || c > '9' || value > 65535) {
      value = -1;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (port.empty() || value < 1 || value > 65535) {
    why = net::EscapeForLog(text, 64) + " has no port of 1 to 65535";
    return false;
  }
  return true;
}

namespace {

// Gives the code label of a refusal. Codes without a case share "other", so the number of series
// stays bounded whatever codes come in.
std::string CodeName(int32_t code) {
  switch (code) {
    case net::code::kNotAllowed: return "not_allowed";
    case net::code::kBadArguments: return "bad_arguments";
    case net::code::kBufferFull: return "buffer_full";
    case net::code::kNotFound: return "not_found";
    case net::code::kServerFull: return "server_full";
    case net::code::kClosed: return "closed";
    case net::code::kFull: return "full";
    case net::code::kAlreadyExists: return "exists";
  }
  return "other";
}

// Returns the value at rank q * size, counted from 0, cut to a whole number and capped at the last
// index: of 4 values, 0.5 takes index 2, the third smallest; of 10, 0.99 takes index 9, the
// largest. nth_element puts just that one in place and reorders the caller's vector, so pass only
// one whose order does not matter. No values give 0.
double Percentile(std::vector<double>& values, double q) {
  if (values.empty()) return 0;
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at];
}

}  // namespace

struct ServerMetrics::Impl {
  // Owns the families and metrics that the raw pointers below refer to. Declared before exposer,
  // it is destroyed after it, so the HTTP side is gone before the registry is released.
  std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
  std::unique_ptr<prometheus::Exposer> exposer;

  // The constructor fills these pointers with or without an exporter, so the methods use them
  // without a null test.
  prometheus::Gauge* clients = nullptr;
  prometheus::Gauge* rooms = nullptr;
  prometheus::Counter* messagesIn = nullptr;
  prometheus::Counter* messagesOut = nullptr;
  prometheus::Counter* bytesIn = nullptr;
  prometheus::Counter* bytesOut = nullptr;
  prometheus::Counter* datagramsOut = nullptr;
  prometheus::Summary* relay = nullptr;
  // Kept as families because the labels are known only once an event comes; CountClose and
  // CountRefusal add the series then.
  prometheus::Family<prometheus::Counter>* closes = nullptr;
  prometheus::Family<prometheus::Counter>* refusals = nullptr;
  prometheus::Gauge* directoryState = nullptr;
  prometheus::Gauge* directoryServers = nullptr;
  prometheus::Gauge* directoryRooms = nullptr;
  prometheus::Counter* directoryRedirects = nullptr;
  prometheus::Counter* directoryCommands = nullptr;

  // The totals that advance in Refresh last brought each counter up to.
  double exportedIn = 0, exportedOut = 0, exportedDatagrams = 0, exportedRedirects = 0, exportedCommands = 0;

  // For the status line.
  uint64_t bytesInTotal = 0, bytesOutTotal = 0;
  std::vector<double> relayWindow;  // the last minute's, bounded
  std::map<std::string, int64_t> closesWindow;
  int64_t refusalsWindow = 0;
  // Starts at construction, so the first status line is due a full interval later.
  std::chrono::steady_clock::time_point lastStatus = std::chrono::steady_clock::now();
  // The totals as they stood at the last status line, from which the next one takes its
  // differences.
  int64_t statusMessagesIn = 0, statusMessagesOut = 0;
  uint64_t statusBytesIn = 0, statusBytesOut = 0;

  // Caches of the labelled counters, so a family is asked for one only on the first event of its
  // kind.
  std::map<std::pair<int, int32_t>, prometheus::Counter*> refusalCounters;
  std::map<uint32_t, prometheus::Counter*> closeCounters;
};

ServerMetrics::ServerMetrics(const std::string& listen) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  auto& reg = *m.registry;
  m.clients = &prometheus::BuildGauge().Name("spooker_clients").Help("Sessions connected now").Register(reg).Add({});
  m.rooms = &prometheus::BuildGauge().Name("spooker_rooms").Help("Rooms live on this server").Register(reg).Add({});
  auto& messages = prometheus::BuildCounter()
                       .Name("spooker_messages_total")
                       .Help("Protocol messages, in (from clients) and out (one per receiving client)")
                       .Register(reg);
  m.messagesIn = &messages.Add({{"direction", "in"}});
  m.messagesOut = &messages.Add({{"direction", "out"}});
  auto& bytes =
      prometheus::BuildCounter().Name("spooker_bytes_total").Help("UDP payload bytes, in and out").Register(reg);
  m.bytesIn = &bytes.Add({{"direction", "in"}});
  m.bytesOut = &bytes.Add({{"direction", "out"}});
  m.datagramsOut = &prometheus::BuildCounter()
                        .Name("spooker_datagrams_sent_total")
                        .Help("UDP datagrams sent (several messages to one peer share one)")
                        .Register(reg)
                        .Add({});
  // Each pair is a quantile and the error allowed in its rank: 0.99 with 0.001 may return anything
  // from the 98.9th to the 99.1st percentile.
  m.relay = &prometheus::BuildSummary()
                 .Name("spooker_relay_latency_milliseconds")
                 .Help("From reading a batch of messages to sending what it made, per poll that relayed")
                 .Register(reg)
                 .Add({}, prometheus::Summary::Quantiles{{0.5, 0.05}, {0.9, 0.01}, {0.99, 0.001}});
  m.closes = &prometheus::BuildCounter()
                  .Name("spooker_closes_total")
                  .Help("Sessions the server closed, by the reason it gave")
                  .Register(reg);
  m.refusals = &prometheus::BuildCounter()
                    .Name("spooker_refusals_total")
                    .Help("Requests refused, by the answer and its code")
                    .Register(reg);
  m.directoryState = &prometheus::BuildGauge()
                          .Name("spooker_directory_state")
                          .Help("The shared room directory: 0 none, 1 connected, 2 Redis unreachable")
                          .Register(reg)
                          .Add({});
  m.directoryServers = &prometheus::BuildGauge()
                            .Name("spooker_directory_servers")
                            .Help("Other servers seen alive")
                            .Register(reg)
                            .Add({});
  m.directoryRooms = &prometheus::BuildGauge()
                          .Name("spooker_directory_remote_rooms")
                          .Help("Rooms of the other servers")
                          .Register(reg)
                          .Add({});
  m.directoryRedirects = &prometheus::BuildCounter()
                              .Name("spooker_directory_redirects_total")
                              .Help("Clients sent to another server")
                              .Register(reg)
                              .Add({});
  m.directoryCommands = &prometheus::BuildCounter()
                             .Name("spooker_directory_commands_total")
                             .Help("Commands sent to Redis")
                             .Register(reg)
                             .Add({});
  // Without an address nothing listens, but the metrics exist all the same and the status line
  // still works. The exposer holds the registry only weakly, so Impl has to keep its shared_ptr.
  if (!listen.empty()) {
    m.exposer = std::make_unique<prometheus::Exposer>(listen, 1);
    m.exposer->RegisterCollectable(m.registry);
  }
}

// Has to be defined where Impl is complete, or the unique_ptr could not delete it.
ServerMetrics::~ServerMetrics() = default;

bool ServerMetrics::exporting() const { return impl_->exposer != nullptr; }

void ServerMetrics::CountClose(net::DisconnectReason reason) {
  // A reason seen for the first time gets a null entry from operator[]. c refers to that entry, so
  // assigning it below fills the cache as well.
  auto& c = impl_->closeCounters[static_cast<uint32_t>(reason)];
  if (!c) c = &impl_->closes->Add({{"reason", std::string(net::DisconnectReasonName(reason))}});
  c->Increment();
  ++impl_->closesWindow[std::string(net::DisconnectReasonName(reason))];
}

void ServerMetrics::CountRefusal(net::MsgKind answer, int32_t code) {
  auto& c = impl_->refusalCounters[{static_cast<int>(answer), code}];
  // Two codes that CodeName calls "other" have separate cache entries but share one counter,
  // because Add returns the existing one for labels it already has.
  if (!c) c = &impl_->refusals->Add({{"answer", std::string(net::MsgKindName(answer))}, {"code", CodeName(code)}});
  c->Increment();
  ++impl_->refusalsWindow;
}

void ServerMetrics::ObserveRelay(double ms) {
  impl_->relay->Observe(ms);
  // Each status line empties the window. Past 200000 samples, further ones are left out of its
  // percentiles until then, which bounds the memory; the Prometheus summary still gets them.
  if (impl_->relayWindow.size() < 200000) impl_->relayWindow.push_back(ms);
}

void ServerMetrics::AddBytes(uint64_t in, uint64_t out) {
  impl_->bytesInTotal += in;
  impl_->bytesOutTotal += out;
  impl_->bytesIn->Increment(static_cast<double>(in));
  impl_->bytesOut->Increment(static_cast<double>(out));
}

void ServerMetrics::Refresh(const ServerStats& stats, const DirectoryStats* directory, bool directoryConfigured) {
  Impl& m = *impl_;
  m.clients->Set(static_cast<double>(stats.sessions.load()));
  m.rooms->Set(static_cast<double>(stats.rooms.load()));
  // A Prometheus counter takes increments, whereas the stats hold totals, so only the step since
  // the last Refresh is added: exported 100 and now 130 adds 30. A lower total adds nothing and
  // becomes the new base.
  auto advance = [](prometheus::Counter* c, double& exported, double now) {
    if (now > exported) c->Increment(now - exported);
    exported = now;
  };
  advance(m.messagesIn, m.exportedIn, static_cast<double>(stats.messagesIn.load()));
  advance(m.messagesOut, m.exportedOut, static_cast<double>(stats.messagesOut.load()));
  advance(m.datagramsOut, m.exportedDatagrams, static_cast<double>(stats.datagramsOut.load()));
  if (directory) {
    m.directoryState->Set(directory->connected ? 1 : 2);
    m.directoryServers->Set(static_cast<double>(directory->servers.load()));
    m.directoryRooms->Set(static_cast<double>(directory->remoteRooms.load()));
    advance(m.directoryRedirects, m.exportedRedirects, static_cast<double>(directory->redirects.load()));
    advance(m.directoryCommands, m.exportedCommands, static_cast<double>(directory->commands.load()));
  } else {
    // With no directory object the state still tells one that was asked for (2) from none (0). The
    // gauges for servers and rooms keep their last values.
    m.directoryState->Set(directoryConfigured ? 2 : 0);
  }
}

std::string ServerMetrics::StatusLineIfDue(const ServerStats& stats, const DirectoryStats* directory,
                                           bool directoryConfigured, std::chrono::steady_clock::time_point now,
                                           std::chrono::seconds every) {
  Impl& m = *impl_;
  // An empty string means not yet due; the windows and base totals are left alone and go on
  // gathering.
  if (now - m.lastStatus < every) return "";
  // Rates divide by the time that really passed, not by every: 6500 messages in 65 seconds give
  // 100/s even if every is 60.
  const double seconds = std::chrono::duration<double>(now - m.lastStatus).count();
  m.lastStatus = now;
  // Read once and stored below as the next base, so messages counted while the line is being built
  // fall into the next interval instead of being lost.
  const int64_t in = stats.messagesIn.load(), out = stats.messagesOut.load();
  char line[512];
  std::snprintf(
      line, sizeof line,
      "STATUS: %lld clients, %lld rooms; messages %.0f/s in, %.0f/s out; %.1f KiB/s in, %.1f KiB/s out; "
      "relay p50 %.2f ms, p99 %.2f ms; %lld refusals, ",
      static_cast<long long>(stats.sessions.load()), static_cast<long long>(stats.rooms.load()),
      static_cast<double>(in - m.statusMessagesIn) / seconds, static_cast<double>(out - m.statusMessagesOut) / seconds,
      static_cast<double>(m.bytesInTotal - m.statusBytesIn) / 1024.0 / seconds,
      static_cast<double>(m.bytesOutTotal - m.statusBytesOut) / 1024.0 / seconds, Percentile(m.relayWindow, 0.5),
      Percentile(m.relayWindow, 0.99), static_cast<long long>(m.refusalsWindow));
  std::string text = line;
  int64_t closes = 0;
  std::string reasons;
  // The reasons vary in number, so they are added to the string outside the fixed buffer. The map
  // yields them sorted by name.
  for (const auto& [reason, n] : m.closesWindow) {
    closes += n;
    reasons += (reasons.empty() ? "" : ", ") + reason + " " + std::to_string(n);
  }
  text += std::to_string(closes) + " closes" + (reasons.empty() ? "" : " (" + reasons + ")") + "; directory ";
  if (!directoryConfigured) {
    text += "off";
  } else if (directory && directory->connected) {
    text += "connected (" + std::to_string(directory->servers.load()) + " other servers, " +
            std::to_string(directory->remoteRooms.load()) + " rooms there)";
  } else {
    // Covers both a directory that has lost Redis and a configured one for which a null pointer
    // was passed.
    text += "unreachable";
  }
  // The next interval starts here. This must follow the building of the text, which reads the old
  // bases and the windows.
  m.statusMessagesIn = in;
  m.statusMessagesOut = out;
  m.statusBytesIn = m.bytesInTotal;
  m.statusBytesOut = m.bytesOutTotal;
  m.relayWindow.clear();
  m.closesWindow.clear();
  m.refusalsWindow = 0;
  return text;
}

}  // namespace server
