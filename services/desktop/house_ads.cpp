/*
 * Runs house ads as a small state machine driven by a clock. Initialize() and Show() only record a
 * start or due time; Update() has to be called regularly to complete the initialisation, refresh
 * the overlay and end an ad at its full length. Close() can end it earlier. The overlay is called
 * directly, while listeners are told through the ServiceQueue, so they hear of a change only after
 * the state has moved on.
 */
#include "services/desktop/house_ads.h"

#include <algorithm>
#include <chrono>

#include "platform/log.h"

namespace {
// A steady clock is not affected by changes to the system time, so those cannot shorten or stretch
// an ad.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// An empty clock falls back to the steady one, so clock_ can be called without a check.
HouseAdService::HouseAdService(ServiceQueue& queue, Clock clock)
    : queue_(queue), clock_(clock ? std::move(clock) : Clock(SteadySeconds)) {}

void HouseAdService::SetMetaData(const AdMetaData& metaData) {
  std::string line = "ADS: metadata " + metaData.category;
  for (const auto& [key, value] : metaData.entries) {
    line += " " + key + "=" + value;
    if (metaData.category == "gdpr" && key == "consent") consent_ = value;
  }
  Log::Info(line);
  metaData_.push_back(metaData);
}

void HouseAdService::Initialize(std::string_view gameId, bool testMode) {
  // A failed initialisation leaves both flags false, so it may be tried again with a game id.
  if (initializing_ || initialized_) {
    Log::Warning("ADS: initialise called again; the first call stands");
    return;
  }
  gameId_ = std::string(gameId);
  initializing_ = true;
  initializeAt_ = clock_() + kInitializeDelay;
  Log::Info("ADS: initialising house ads (game id '" + gameId_ + "', consent " +
            (consent_.empty() ? std::string("not given") : consent_) + (testMode ? ", test mode" : "") + ")");
}

void HouseAdService::Show() { Show(kDefaultPlacement); }

void HouseAdService::Show(std::string_view placementId) {
  const std::string placement(placementId.empty() ? kDefaultPlacement : placementId);
  std::string refusal;
  // The first matching reason wins: an unknown placement asked for before initialisation is
  // reported as "not initialised".
  if (!initialized_) refusal = "not initialised";
  else if (showing_) refusal = "another ad is on screen";
  else if (placement != kDefaultPlacement && placement != kRewardedPlacement) refusal = "no such placement";
  if (!refusal.empty()) {
    Log::Info("ADS: cannot show '" + placement + "': " + refusal);
    Notify([placement, refusal](AdListener& l) { l.OnAdError("cannot show '" + placement + "': " + refusal); });
    // Follows the error so that a listener waiting for the end of this placement still gets one.
    Notify([placement](AdListener& l) { l.OnAdFinish(placement, ShowResult::Failed); });
    return;
  }
  // These fields must be set before the overlay opens, because View() computes the first picture
  // from them.
  showing_ = true;
  placement_ = placement;
  rewarded_ = placement == kRewardedPlacement;
  shownAt_ = clock_();
  Log::Info("ADS: showing '" + placement + "'");
  // The overlay is optional; without one the ad still runs its time and reports its end. The
  // callback goes through Close(), which may refuse.
  if (overlay_) overlay_->Open(View(), [this] { Close(); });
  Notify([placement](AdListener& l) { l.OnAdStart(placement); });
}

void HouseAdService::AddListener(AdListener* listener) {
  // Adding a listener twice has no effect, so it is told each event once.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void HouseAdService::RemoveListener(AdListener* listener) { std::erase(listeners_, listener); }

void HouseAdService::Update() {
  const double now = clock_();
  if (initializing_ && now >= initializeAt_) {
    // Cleared on success and failure alike, so the result is reported once.
    initializing_ = false;
    if (gameId_.empty()) {
      Log::Warning("ADS: initialisation failed: no game id is set");
      Notify([](AdListener& l) { l.OnAdError("initialisation failed: no game id"); });
    } else {
      initialized_ = true;
      Log::Info("ADS: initialised");
      Notify([](AdListener& l) { l.OnAdReady(kDefaultPlacement); });
      Notify([](AdListener& l) { l.OnAdReady(kRewardedPlacement); });
    }
  }
  if (showing_) {
    const HouseAdView view = View();
    if (view.elapsed >= view.length) End(ShowResult::Finished);
    else if (overlay_) overlay_->Update(view);
  }
}

void HouseAdService::Close() {
  if (!showing_) return;
  // A close that comes too early is ignored and the ad stays up.
  if (!View().canClose) return;
  // The full length may have passed before Update() noticed; such a close counts as Finished, so a
  // rewarded ad is not reported as skipped.
  End(clock_() - shownAt_ >= (rewarded_ ? kRewardedLength : kInterstitialLength) ? ShowResult::Finished
                                                                                 : ShowResult::Skipped);
}

void HouseAdService::End(ShowResult result) {
  showing_ = false;
  if (overlay_) overlay_->Close();
  // Copied because a new Show() can overwrite placement_ before the queue delivers this
  // notification.
  const std::string placement = placement_;
  Log::Info("ADS: '" + placement + "' " + (result == ShowResult::Finished ? "finished" : "skipped"));
  Notify([placement, result](AdListener& l) { l.OnAdFinish(placement, result); });
}

HouseAdView HouseAdService::View() const {
  HouseAdView view;
  view.placementId = placement_;
  view.rewarded = rewarded_;
  view.elapsed = clock_() - shownAt_;
  view.length = rewarded_ ? kRewardedLength : kInterstitialLength;
  // A rewarded ad may be left at any moment, at the price of its reward.
  view.canClose = rewarded_ || view.elapsed >= kSkipAfter;
  return view;
}

void HouseAdService::Notify(std::function<void(AdListener&)> tell) {
  queue_.Post([this, tell = std::move(tell)] {
    // A listener may remove itself (or another) while being told.
    const auto listeners = listeners_;
    // Walks a copy but checks the live list before each call, so a listener removed during the
    // round is not called through a stale pointer.
    for (AdListener* l : listeners)
      if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) tell(*l);
  });
}
