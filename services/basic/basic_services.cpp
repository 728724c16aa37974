/*
 * Answers the game's calls to ads, analytics, review, browser and network checks with a log line,
 * a refusal or a failure report. Ad and review results are never delivered inside the request:
 * each is posted as a closure to the NotificationQueue and runs at a later Pump(). Analytics,
 * browser and reachability calls finish at once and do not touch the queue. The queued ad closures
 * hold a pointer to their service, so it has to be alive whenever the queue is pumped.
 */
#include "services/basic/basic_services.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

#include "platform/log.h"

extern char** environ;

void NotificationQueue::Pump() {
  // Handlers may post again; those wait for the next frame.
  std::vector<std::function<void()>> now;
  // The swap empties queue_ before the first handler runs, so a Post() from a handler cannot
  // reallocate the vector being walked.
  now.swap(queue_);
  for (auto& fn : now) fn();
}

void NoAdService::SetMetaData(const AdMetaData& metaData) {
  std::string line = "ADS: metadata " + metaData.category;
  for (const auto& [k, v] : metaData.entries) line += " " + k + "=" + v;
  Log::Info(line);
}

void NoAdService::Initialize(std::string_view gameId, bool testMode) {
  Log::Info("ADS: no ad network on this build (game id " + std::string(gameId) + ")");
  // Listeners are looked up at delivery, so one added after Initialize() but before the next
  // Pump() still hears this error.
  Notify([](AdListener& l) { l.OnAdError("ads are not available on this build"); });
}

void NoAdService::Show() { Show(""); }

void NoAdService::Show(std::string_view placementId) {
  std::string placement(placementId);
  // The closure keeps its own string, because the caller's view may be gone by the time Pump()
  // runs it.
  Notify([placement](AdListener& l) { l.OnAdFinish(placement, ShowResult::Failed); });
}

void NoAdService::AddListener(AdListener* listener) { listeners_.push_back(listener); }

void NoAdService::RemoveListener(AdListener* listener) { std::erase(listeners_, listener); }

void NoAdService::Notify(std::function<void(AdListener&)> fn) {
  queue_.Post([this, fn = std::move(fn)] {
    // A listener may remove itself while being told.
    const auto listeners = listeners_;
    // The copy keeps the loop valid while listeners_ changes; the lookup skips a listener that an
    // earlier one removed in this round, whose pointer may already dangle. A listener added during
    // the round is not told.
    for (AdListener* l : listeners)
      if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) fn(*l);
  });
}

namespace {
std::string ValueText(const AnalyticsValue& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        // Strings are quoted so the log tells text from numbers: the string 7 prints as "7", the
        // byte 7 as 7.
        if constexpr (std::is_same_v<T, std::string>) return "\"" + x + "\"";
        else if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
        else return std::to_string(static_cast<int>(x));
      },
      v);
}
}  // namespace

void LogAnalytics::CustomEvent(std::string_view name) { Log::Info("ANALYTICS: " + std::string(name)); }

void LogAnalytics::CustomEvent(std::string_view name, const AnalyticsParams& params) {
  std::string line = "ANALYTICS: " + std::string(name);
  for (const auto& [k, v] : params) line += " " + k + "=" + ValueText(v);
  Log::Info(line);
}

void NoReviewService::RequestReviewFlow(std::function<void(ReviewErrorCode, ReviewInfo)> done) {
  queue_.Post([done = std::move(done)] { done(ReviewErrorCode::NotSupported, ReviewInfo{}); });
}

void NoReviewService::LaunchReviewFlow(ReviewInfo, std::function<void(ReviewErrorCode)> done) {
  queue_.Post([done = std::move(done)] { done(ReviewErrorCode::NotSupported); });
}

bool DesktopBrowser::IsOpenableUrl(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
  // fail the <= 0x20 test.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

bool DesktopBrowser::OpenURL(std::string_view url) {
  if (!IsOpenableUrl(url)) {
    Log::Warning("BROWSER: refused to open '" + std::string(url) + "' (only http and https pages)");
    return false;
  }
  std::string arg(url);
  char opener[] = "xdg-open";
  char* argv[] = {opener, arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) {
    Log::Warning("BROWSER: could not start xdg-open for " + arg);
    return false;
  }
  // The opener hands over to the browser and exits; reap it without waiting for it.
  waitpid(pid, nullptr, WNOHANG);
  Log::Info("BROWSER: opened " + arg);
  return true;
}

NetworkReachability BasicReachability::internetReachability() const {
  // A default route (destination 00000000) means some network is up.
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream in(line);
    std::string iface, destination;
    // Each row starts with the interface and its destination in hex, so "eth0 00000000 ..."
    // matches. If the file cannot be opened, the reads fail and the answer is NotReachable.
    if (in >> iface >> destination && destination == "00000000")
      return NetworkReachability::ReachableViaLocalAreaNetwork;
  }
  return NetworkReachability::NotReachable;
}

namespace {
class FailedPing final : public PingRequest {
 public:
  // Done from the start, so a caller polling isDone() stops at its first look and reads -1.
  bool isDone() const override { return true; }
  int time() const override { return -1; }
};
}  // namespace

std::unique_ptr<PingRequest> BasicReachability::Ping(std::string_view ipv4Address) {
  Log::Info("PING: not available on this build (" + std::string(ipv4Address) + ")");
  return std::make_unique<FailedPing>();
}
