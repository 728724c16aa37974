#pragma once
// The single-player player's state: vitals, the flashlight, pages and the references to
// its HUD. The scene builder fills the scene fields; the vitals, the interactions and
// the match outcome are the player's own steps, which run on these fields.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/math.h"
#include "platform/ref.h"
#include "platform/render.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/ui.h"

class FirstPersonController;
class AiController;

class PlayerBehaviour final : public Component {
 public:
  float health = 100;
  float healthMax = 100;
  float healValue = 5;
  float secondToHeal = 10;
  Ref<GameObject> Flashlight;     // its child "Spotlight" carries the light
  Ref<GameObject> batterySlider;  // "Canvas/UI/Battery System"
  float battery = 100;
  float batteryMax = 100;
  float removeBatteryValue = 0.05f;
  float secondToRemoveBaterry = 5;
  Ref<GameObject> MoveJoy;
  Ref<GameObject> VentScreen;
  const AudioClip* slenderNoise = nullptr;
  const AudioClip* cameraNoise = nullptr;
  std::vector<Ref<GameObject>> pages;
  int collectedPages = 0;
  Ref<GameObject> inGameMenuUI;
  Ref<GameObject> pickUpUI;  // its first child holds the prompt text
  Ref<GameObject> OtherUI;   // "UI"
  Ref<GameObject> finishedGameUI;
  Ref<GameObject> pagesCount;  // "PagesQty"
  bool paused = false;
  Ref<AudioSource> DeathSound;
  Ref<FirstPersonController> FPSController;
  bool IsVisible = true;
  Ref<Button> InteractButton;
  float _viewAngle = 110;
  float _viewRadius = 3;
  Ref<::AiController> AiController;
  Ref<Button> FlashlightButton;
  float _damageTime = 1;
  Vec3 _yOffset{0, 13, 0};
  float _damageTimeout = 0;
  Vec3 _ventPosition;
  bool isAd = false;
  bool isDeath = false;
  bool isFlashLightActive = true;
  bool isPracticeAd = false;
  bool isWin = false;
  Ref<Animation> animation;
  Ref<AudioSource> audio;
  Ref<Slider> batterySliderSlider;
  Ref<Light> flashLight;
  Ref<Text> pagesCountText;  // stays empty in the hunt scene
  Ref<Button> playAgainBtn;
  Ref<Button> quitBtn;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerStay(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

  // Timed routines. Contact damage starts the first two on its own component and keeps
  // the handles; the battery routine runs on the player from its first frame.
  Routine RemovePlayerHealth(float value, float time);
  Routine StartHealPlayer(float value, float time);
  Routine RemoveBaterryCharge(float value, float time);
  // The flashlight's sight test: the monster is in the beam's cone and nothing is in
  // between.
  bool CanSeeEnemy() const;

  void OnInteractClick();
  void OnFlashLightClick();
  void PlayAgain();

 private:
  void BindOutcomeButtons(const Ref<GameObject>& playAgainPanel);
  void Win();
  void Death();
  void ShowPrompt(std::string_view key);
  void HidePrompt();
  bool InteractPressed();
  void CollectPage(GameObject& page);
  void UseVent(GameObject& ventObject);
  void SetFlashlightIntensity();

  uint64_t keyFrame_ = ~uint64_t{0};
  int layerBeforeHiding_ = 0;
  // The counter's text as last written, so a frame without a change allocates nothing.
  int shownPages_ = -1;
  std::string shownLanguage_;
  // The prompt's text, translated once per key and language.
  std::string promptKey_;
  std::string promptLanguage_;
  std::string promptText_;
};
