// The running program as the game sees it.

#include <cassert>

#include "engine/runtime/app_lifecycle.h"
#include "engine/runtime/runtime.h"
#include "platform/application.h"
#include "platform/browser.h"

#ifndef SPOOKER_VERSION
#define SPOOKER_VERSION "0.0.0"
#endif

using runtime_detail::gRuntime;
using runtime_detail::R;

// Only raises a flag that Engine::quitRequested() reports; Tick never reads it, so the frame in
// progress still runs to its end.
void Application::Quit() { R().quit = true; }
bool Application::isQuitting() { return gRuntime && gRuntime->quit; }
int Application::targetFrameRate() { return gRuntime ? gRuntime->targetFrameRate : -1; }
// Zero and negative rates are stored as -1, the same value read when no runtime exists;
// FrameLimiter::RateFor turns it into 60.
void Application::SetTargetFrameRate(int fps) { R().targetFrameRate = fps > 0 ? fps : -1; }
std::string_view Application::version() { return SPOOKER_VERSION; }

const std::filesystem::path& Application::persistentDataPath() { return R().config.dataDirectory; }
const std::filesystem::path& Application::assetsPath() { return R().config.assetsDirectory; }

void Application::OpenURL(std::string_view url) { SystemBrowser().OpenURL(url); }

bool Application::isHeadless() { return gRuntime && gRuntime->config.headless; }

// DeliverAppEvents moves appStep before raising each event, so a WillEnterBackground handler
// already reads true here, and a WillEnterForeground handler still does.
bool Application::isInBackground() { return gRuntime && gRuntime->appStep != AppEvent::DidEnterForeground; }
Event<AppEvent>& Application::lifecycleEvent() { return R().appEvent; }

std::string_view AppEventName(AppEvent event) {
  switch (event) {
    case AppEvent::WillEnterBackground: return "will_enter_background";
    case AppEvent::DidEnterBackground: return "did_enter_background";
    case AppEvent::WillEnterForeground: return "will_enter_foreground";
    case AppEvent::DidEnterForeground: return "did_enter_foreground";
    case AppEvent::LowMemory: return "low_memory";
  }
  return "?";
}

// Queued in call order for DeliverAppEvents. With the game in the foreground, injecting
// DidEnterBackground alone raises WillEnterBackground, then DidEnterBackground.
void AppLifecycle::Inject(AppEvent event) { R().appQueue.push_back(event); }
