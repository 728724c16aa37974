#pragma once
// The first scene's one component: asks for ad consent on the first run, starts the ad
// service with the answer, fills the loading bar for three seconds and opens the menu.

#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/ui.h"

class LoadingScript : public Component {
 public:
  // The answer as passed to the ad service.
  bool hasConsent = false;
  // The consent prompt; its answer buttons call OnConsent, its third button MoreInfo.
  Ref<GameObject> consentWindow;
  // The loading bar; its range is set in the scene.
  Ref<::Slider> Slider;
  bool _isLoading = false;

  static constexpr float kLoadingSeconds = 3;

  void Start() override;
  void Update() override;

  void OnConsent(bool result);
  // The privacy-policy page in the system browser.
  void MoreInfo();

 private:
  void StartAds();
  Routine Loading();
};
