/*
 * Gates the way to the menu on a stored consent answer. Start either shows the prompt and waits
 * for OnConsent, or goes on with the saved result; both paths reach StartAds and the Loading
 * routine. Loading raises `_isLoading`, which lets Update move the bar until the scene changes.
 */
#include "core/loading_script.h"

#include "core/preference_keys.h"
#include "core/scene_list.h"
#include "platform/ads.h"
#include "platform/browser.h"
#include "platform/settings.h"
#include "platform/time.h"

void LoadingScript::Start() {
  hasConsent = ReadPref(keys::kConsentResult, 0) == 1;
  if (ReadPref(keys::kConsent, 0) == 0) {
    // First run: nothing happens until the player answers.
    if (consentWindow) consentWindow->SetActive(true);
    return;
  }
  if (consentWindow) consentWindow->SetActive(false);
  StartAds();
  StartRoutine(Loading());
}

void LoadingScript::Update() {
  // Adds elapsed seconds, so the bar gains about 3 over the wait whatever the frame rate.
  if (_isLoading && Slider) Slider->SetValue(Slider->value() + Time::deltaTime());
}

void LoadingScript::OnConsent(bool result) {
  if (consentWindow) consentWindow->SetActive(false);
  // Must be set before StartAds, which reads this field and not the stored preference.
  hasConsent = result;
  WritePref(keys::kConsent, 1);
  WritePref(keys::kConsentResult, result ? 1 : 0);
  // The bar starts before the ad service: its start must never hold up the menu.
  StartRoutine(Loading());
  StartAds();
}

void LoadingScript::MoreInfo() { SystemBrowser().OpenURL(Settings().privacyPolicyUrl); }

void LoadingScript::StartAds() {
  AdMetaData consent;
  consent.category = "gdpr";
  consent.Set("consent", hasConsent ? "true" : "false");
  Ads().SetMetaData(consent);
  Ads().Initialize(Settings().adGameId, false);
}

Routine LoadingScript::Loading() {
  _isLoading = true;
  co_await Seconds{kLoadingSeconds};
  SceneManager::LoadScene(scenes::kMenu);
}
