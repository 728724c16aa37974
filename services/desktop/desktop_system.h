#pragma once
// The review flow, the system browser and reachability of a desktop build.

#include <memory>
#include <string>

#include "platform/browser.h"
#include "platform/reachability.h"
#include "platform/review.h"
#include "services/desktop/service_queue.h"

// The desktop has no store with an in-app rating dialogue: both flows end, on the main
// thread, with NotSupported, and the game falls back to opening its store page.
class DesktopReviewService final : public ReviewService {
 public:
  explicit DesktopReviewService(ServiceQueue& queue) : queue_(queue) {}
  void RequestReviewFlow(std::function<void(ReviewErrorCode, ReviewInfo)> done) override;
  void LaunchReviewFlow(ReviewInfo info, std::function<void(ReviewErrorCode)> done) override;

 private:
  ServiceQueue& queue_;
};

// Starts the desktop's opener with the address as its one argument, never through a
// shell, so nothing in an address is ever interpreted.
class SystemOpenerBrowser final : public Browser {
 public:
  explicit SystemOpenerBrowser(std::string opener = "xdg-open") : opener_(std::move(opener)) {}
  bool OpenURL(std::string_view url) override;
  // http and https addresses without spaces or control characters.
  static bool IsOpenableUrl(std::string_view url);

 private:
  std::string opener_;
};

// Reachable when a network interface other than loopback is up; the ping is an ICMP echo
// through an unprivileged datagram ICMP socket, answered within kPingTimeoutMs.
class DesktopReachability final : public Reachability {
 public:
  static constexpr int kPingTimeoutMs = 2000;
  NetworkReachability internetReachability() const override;
  std::unique_ptr<PingRequest> Ping(std::string_view ipv4Address) override;
};
