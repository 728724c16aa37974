// The platform accessors of the outside services: the ones installed on the engine.

#include <cassert>

#include "engine/runtime/runtime.h"
#include "engine/runtime/services.h"

using runtime_detail::R;

namespace {

// Turns a pointer from the engine's ServiceSet into a reference after asserting it is set; the
// accessors below look theirs up through R() on each call, so they need a running Engine.
template <class T>
T& Installed(T* service) {
  assert(service && "this service is not installed on the engine");
  return *service;
}

}  // namespace

PreferenceStore& Prefs() { return Installed(R().services.prefs); }
Localization& I18n() { return Installed(R().services.i18n); }
std::string Tr(std::string_view key) { return I18n().Translate(key); }
AdService& Ads() { return Installed(R().services.ads); }
AnalyticsService& Analytics() { return Installed(R().services.analytics); }
ReviewService& Review() { return Installed(R().services.review); }
Browser& SystemBrowser() { return Installed(R().services.browser); }
Reachability& Connectivity() { return Installed(R().services.reachability); }
NetworkService& Net() { return Installed(R().services.network); }
// Settings are held by value in the ServiceSet, so there is no pointer to check.
const GameSettingsConfig& Settings() { return R().services.settings; }
