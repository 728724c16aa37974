#pragma once
// Every outside service of a desktop build but preferences and texts, in one place for
// the boot code: install the members on the engine and call Pump() once per frame.

#include <filesystem>
#include <memory>

#include "services/desktop/desktop_analytics.h"
#include "services/desktop/desktop_system.h"
#include "services/desktop/house_ads.h"
#include "services/desktop/service_queue.h"

struct DesktopServices {
  explicit DesktopServices(const std::filesystem::path& dataDirectory)
      : analytics(dataDirectory / SqliteAnalytics::kFileName) {}

  // Moves the ad on screen on, then delivers the notifications of every service.
  void Pump() {
    ads.Update();
    queue.Pump();
  }

  ServiceQueue queue;
  HouseAdService ads{queue};
  SqliteAnalytics analytics;
  DesktopReviewService review{queue};
  SystemOpenerBrowser browser;
  DesktopReachability reachability;
};
