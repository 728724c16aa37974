#pragma once
// The single-player player's state: vitals, the flashlight, pages and the references to
// its HUD. The scene builder fills the scene fields; the vitals, the interactions and
// the match outcome are the player's own steps, which run on these fields.

#include <vector>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/math.h"
#include "platform/ref.h"
#include "platform/render.h"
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
};
