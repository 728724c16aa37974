#pragma once
// A player of an online match. Every peer holds one copy of every player's object: the
// copy it spawned itself is its local player, which runs the vitals, publishes the
// player properties and is driven by this screen's controls; the others are copies the
// transform sync moves, which only apply what their owner publishes (skin, spawn point,
// label, number, flashlight, visibility).
//
// What a copy shows of its owner comes from the server's record of that owner, not
// from what the owner claims: its actor number is its network view's owner, its label
// the nickname the server holds, and a skin or spawn id is taken modulo the list's
// size, never negative.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "online/online_fpc.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/network.h"
#include "platform/ref.h"
#include "platform/render.h"
#include "platform/routine.h"
#include "platform/scene.h"
#include "platform/ui.h"

class OnlinePlayerBehaviour final : public Component, public NetworkCallbacks {
 public:
  // The template's parts.
  Ref<GameObject> Body;
  Ref<Camera> MainCamera;
  Ref<TextMesh> NickNameText;
  Ref<GameObject> Blood;
  Ref<GameObject> PlayerMarker;
  Ref<TextMesh> markerText;    // the actor number shown above the player
  Ref<GameObject> Flashlight;  // child "Spotlight" carries the light
  Ref<AudioSource> DeathSound;
  const AudioClip* slenderNoise = nullptr;
  const AudioClip* cameraNoise = nullptr;
  Ref<OnlineFPC> FPSController;
  std::vector<Material> Skins;
  Ref<MeshRenderer> CurrentSkin;
  // Gives the local copy what only the player at this screen has (its ears, its own
  // figure kept out of its view); the template sets it, the local copy runs it once.
  std::function<void()> addLocalParts;

  bool IsMainPlayer = false;
  float health = 100;
  float healthMax = 100;
  float healValue = 5;
  float secondToHeal = 10;
  float battery = 100;
  float batteryMax = 100;
  float removeBatteryValue = 0.05f;
  float secondToRemoveBaterry = 5;
  std::vector<Ref<GameObject>> pages;
  int collectedPages = 0;
  bool paused = false;
  bool IsVisible = true;
  int _spawnPosition = 0;
  bool isAd = false;
  bool isDeath = false;
  bool isFlashLightActive = true;
  bool isWin = false;

  // Found by the local copy at creation.
  Ref<GameObject> batterySlider, MoveJoy, VentScreen, inGameMenuUI, pickUpUI, OtherUI, Map, finishedGameUI, pagesCount;
  Ref<Button> FlashlightButton;
  Ref<Button> InteractButton;

  Ref<NetworkView> PV;
  Ref<Light> flashLight;

  bool IsAlive() const { return health > 0; }
  void TurnOnFlashLight(bool flashlight);
  void ToggleVisible(bool isVisible);
  void DisableMap();
  void EnableMap();
  void OnFlashLightClick();
  // A page the room counted (from the room's page registry, on every copy): its sound,
  // and the page taken out of the level.
  void CollectCrewmate(int pageIndex, float randomSound);
  // The match won: the win panel, once its events and advert.
  void Win();

  // For the script state and tests: the skin index shown, the owner's actor number,
  // the label's text.
  int skin() const { return skin_; }
  int ownerActor() const;
  std::string nickName() const { return NickNameText ? NickNameText->text : std::string(); }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerStay(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

  void OnPlayerPropertiesUpdate(const NetPlayer& target, const PropertyTable& changed) override;

 private:
  void SetSkin(int skinId);
  void SetNickName(const std::string& NickName);
  void SetNumber(int id);
  void SpawnAtSpawnPoint(int spawnPointId);
  // Applies the owner's published properties to a copy (changed ones, or at the copy's
  // first frame all of them).
  void ApplyOwnerProperties(const NetPlayer& owner, const PropertyTable& changed);
  void SetFlashlightIntensity();
  void OnInteractClick();
  Routine RemoveBaterryCharge(float value, float time);
  void ShowPrompt(const char* key);
  void HidePrompt();
  // The counter shows the room's count (the page registry's), not this copy's.
  void ShowPageCount(int collected);

  NetworkSubscription subscription_;
  Ref<Animation> animation;
  Ref<AudioSource> audio;
  Ref<Slider> batterySliderSlider;
  Ref<Text> pagesCountText;
  int skin_ = -1;
  uint64_t keyFrame_ = 0;
  std::string promptText_;
  int shownPages_ = -1;
  std::string shownLanguage_;
};
