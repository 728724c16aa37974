#pragma once
// The outside services installed on the engine. The accessors of platform/ (Prefs(),
// I18n(), Ads(), Analytics(), Review(), SystemBrowser(), Connectivity(), Settings())
// return these; calling one whose service is missing is a bug and asserts.
// The engine does not own the services: whoever installs them keeps them alive for as
// long as the engine runs.

#include "platform/ads.h"
#include "platform/analytics.h"
#include "platform/browser.h"
#include "platform/i18n.h"
#include "platform/network.h"
#include "platform/prefs.h"
#include "platform/reachability.h"
#include "platform/review.h"
#include "platform/settings.h"

struct ServiceSet {
  PreferenceStore* prefs = nullptr;
  Localization* i18n = nullptr;
  AdService* ads = nullptr;
  AnalyticsService* analytics = nullptr;
  ReviewService* review = nullptr;
  Browser* browser = nullptr;
  Reachability* reachability = nullptr;
  NetworkService* network = nullptr;
  GameSettingsConfig settings;
};
