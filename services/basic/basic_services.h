#pragma once
// Plain implementations of the outside services for a build without an ad network or
// a store: they do the honest minimum (log, refuse, report failure) so the game runs
// and its failure paths are exercised. Notifications wait for Pump(), which the game
// calls once per frame, so they arrive on the main thread between frames.

#include <functional>
#include <string>
#include <vector>

#include "platform/ads.h"
#include "platform/analytics.h"
#include "platform/browser.h"
#include "platform/reachability.h"
#include "platform/review.h"

// Runs queued notifications on the main thread.
class NotificationQueue {
 public:
  void Post(std::function<void()> fn) { queue_.push_back(std::move(fn)); }
  void Pump();

 private:
  std::vector<std::function<void()>> queue_;
};

// No ad network: initialising reports an error, showing reports a failed placement.
class NoAdService final : public AdService {
 public:
  explicit NoAdService(NotificationQueue& queue) : queue_(queue) {}
  void SetMetaData(const AdMetaData& metaData) override;
  void Initialize(std::string_view gameId, bool testMode) override;
  bool isInitialized() const override { return false; }
  void Show() override;
  void Show(std::string_view placementId) override;
  void AddListener(AdListener* listener) override;
  void RemoveListener(AdListener* listener) override;

 private:
  void Notify(std::function<void(AdListener&)> fn);
  NotificationQueue& queue_;
  std::vector<AdListener*> listeners_;
};

// Events go to the log, one line each.
class LogAnalytics final : public AnalyticsService {
 public:
  void CustomEvent(std::string_view name) override;
  void CustomEvent(std::string_view name, const AnalyticsParams& params) override;
};

// No store on this build: both flows end with NotSupported.
class NoReviewService final : public ReviewService {
 public:
  explicit NoReviewService(NotificationQueue& queue) : queue_(queue) {}
  void RequestReviewFlow(std::function<void(ReviewErrorCode, ReviewInfo)> done) override;
  void LaunchReviewFlow(ReviewInfo info, std::function<void(ReviewErrorCode)> done) override;

 private:
  NotificationQueue& queue_;
};

// Starts the desktop's opener (xdg-open) with an argument vector, never a shell.
class DesktopBrowser final : public Browser {
 public:
  bool OpenURL(std::string_view url) override;
  // http and https addresses without control characters or spaces.
  static bool IsOpenableUrl(std::string_view url);
};

// Reachability from the routing table; ping is not available without raw sockets.
class BasicReachability final : public Reachability {
 public:
  NetworkReachability internetReachability() const override;
  std::unique_ptr<PingRequest> Ping(std::string_view ipv4Address) override;
};
