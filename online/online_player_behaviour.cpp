/*
 * Runs one player's object in an online match, both on the peer that owns it and on the peers that
 * only show it. Awake splits the two by network ownership: the owner's copy finds this screen's
 * controls and sets IsMainPlayer, while another's copy loses its camera and ears. Start publishes
 * the owner's id, nickname and number; a copy instead reads what the room already holds, and later
 * changes reach the same setters through OnPlayerPropertiesUpdate. Touching a page only asks
 * CrewmateManager to collect it, and CollectCrewmate then takes it out of the level. Update runs
 * the HUD, flashlight, animation and win check for the owner alone.
 */
#include "online/online_player_behaviour.h"

#include "core/preference_keys.h"
#include "online/crewmate_manager.h"
#include "online/network_vocabulary.h"
#include "online/room_manager.h"
#include "platform/ads.h"
#include "platform/analytics.h"
#include "platform/controls.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/time.h"
#include "player/flashlight_intensity.h"
#include "world/interaction.h"
#include "world/page.h"
#include "world/sound_manager.h"
#include "world/spawn_points.h"

namespace {

// The map's spawn markers stand on the floor; a player's pivot is the middle of its
// capsule (12 tall, plus the mover's skin).
constexpr float kPivotAboveFloor = 6.5f;

// i modulo n, never negative: an id from another peer may be anything.
int Wrap(int i, int n) {
  // C++ gives the remainder the sign of i: with n = 4, i = -1 leaves -1 and becomes 3, while i = 6
  // gives 2. An n of 0 returns 0 instead of dividing by zero, but 0 is no valid index then, so
  // callers check for an empty list first.
  if (n <= 0) return 0;
  const int r = i % n;
  return r < 0 ? r + n : r;
}

// The result is an address inside the player list, so use it at once and do not keep it. Null
// means no network or no such actor in the room.
const NetPlayer* PlayerOf(int actor) {
  const NetworkService* net = InstalledNetwork();
  if (!net) return nullptr;
  for (const NetPlayer& p : net->playerList())
    if (p.actorNumber == actor) return &p;
  return nullptr;
}

// Reads 0 while there is no manager, so Update can ask at any time.
int RoomPages() {
  const CrewmateManager* manager = CrewmateManager::instance.get();
  return manager ? manager->collected() : 0;
}

}  // namespace

int OnlinePlayerBehaviour::ownerActor() const { return PV ? PV->ownerActorNumber() : 0; }

void OnlinePlayerBehaviour::Awake() {
  if (Blood) Blood->SetActive(false);
  PV = GetComponent<NetworkView>();
  // One actor may have one player object. Clearing PV makes ownerActor() fall back to 0, so that
  // actor's property updates no longer match this object while it waits to be destroyed.
  if (PV && AnotherOfOwner(*this, PV->ownerActorNumber())) {
    Log::Warning("NET: a second player object of actor " + std::to_string(PV->ownerActorNumber()) + " refused");
    PV = {};
    Destroy(gameObject());
    return;
  }
  // Looked up before the ownership split because copies need the light too: TurnOnFlashLight sets
  // it on them.
  if (Flashlight) flashLight = Flashlight->transform().FindComponent<Light>("Spotlight");

  // An object without a network view is treated as another player's, so it never takes over this
  // screen's controls.
  if (!PV || !PV->isMine()) {
    // Another player's copy: it neither sees nor hears for this screen.
    if (Camera* camera = MainCamera.get()) {
      camera->SetEnabled(false);
      if (auto* look = camera->GetComponent<PostProcessing>()) look->SetEnabled(false);
      if (auto* listener = camera->GetComponent<AudioListener>()) Destroy(*listener);
      if (auto* source = camera->GetComponent<AudioSource>()) Destroy(*source);
    }
    return;
  }

  IsMainPlayer = true;
  if (addLocalParts) addLocalParts();
  // The single-player HUD names some of these otherwise; both are looked for.
  const auto find = [](std::initializer_list<const char*> names) -> Ref<GameObject> {
    // The first name that exists wins, so the order matters: "MapPanel" is tried only when
    // "Canvas/Map" is not found. When none exists the Ref is empty, which is why the uses below
    // test it.
    for (const char* n : names)
      if (GameObject* go = Find(n)) return Ref<GameObject>(go);
    return {};
  };
  batterySlider = find({"Canvas/UI/Battery System"});
  Map = find({"Canvas/Map", "MapPanel"});
  MoveJoy = find({"MoveJoy"});
  VentScreen = find({"VentRenderer", "VentScreen"});
  inGameMenuUI = find({"InGameMenuPanel"});
  pickUpUI = find({"Canvas/PickUpPanel", "PickUpUI"});
  OtherUI = find({"UI"});
  finishedGameUI = find({"FinishedGameMenu"});
  pagesCount = find({"PagesQty"});
  if (GameObject* interact = find({"Canvas/PickUpPanel", "InteractBtn"}).get())
    InteractButton = interact->GetComponent<Button>();
  if (GameObject* button = find({"Canvas/Flashlight", "FlashlightBtn"}).get())
    FlashlightButton = button->GetComponent<Button>();

  audio = GetComponent<AudioSource>();
  // The handlers sit on HUD buttons, not on this object. They hold a Ref and test it, so a click
  // after the player is gone does nothing.
  const Ref<OnlinePlayerBehaviour> self(*this);
  if (Button* button = InteractButton.get())
    button->onClick.Add([self] {
      if (self) self->OnInteractClick();
    });
  health = healthMax;
  battery = batteryMax;
  animation = GetComponent<Animation>();
  if (pagesCount) pagesCountText = pagesCount->GetComponent<Text>();
  if (batterySlider) {
    batterySliderSlider = batterySlider->GetComponent<Slider>();
    if (Slider* slider = batterySliderSlider.get()) {
      // The range is set before the value, so that a full battery is not held against a smaller
      // maximum.
      slider->maxValue = batteryMax;
      slider->SetValue(batteryMax);
    }
  }
  if (OnlineFPC* fpc = FPSController.get()) {
    // The stick and look panel belong to the screen, so only the local controller gets them.
    // OnlineFPC reads both afresh on each step, so it does not matter whether its own Awake ran
    // earlier.
    if (MoveJoy) fpc->MoveJoy = MoveJoy->GetComponent<Joystick>();
    if (GameObject* panel = Find("Canvas/Panel")) fpc->touchField = panel->GetComponent<FixedTouchField>();
  }
  if (Button* button = FlashlightButton.get())
    button->onClick.Add([self] {
      if (self) self->OnFlashLightClick();
    });
  isAd = false;
  // A stored 1 hides the map; without a stored choice the default 0 leaves it as it is.
  if (ReadPref(keys::kOnlineMapDisabled, 0) == 1) DisableMap();
}

// Property changes are heard through this subscription, so a disabled object receives none.
void OnlinePlayerBehaviour::OnEnable() { subscription_.Start(*this); }

void OnlinePlayerBehaviour::OnDisable() { subscription_.Stop(*this); }

void OnlinePlayerBehaviour::Start() {
  // A player object made after pages were collected holds them as every other does.
  if (const CrewmateManager* manager = CrewmateManager::instance.get())
    for (const int id : manager->CollectedItems)
      if (Page* page = FindPage(id)) {
        // Only the bookkeeping of CollectCrewmate is repeated here: calling it would play the
        // sounds again for pages counted long ago.
        pages.emplace_back(page->gameObject());
        ++collectedPages;
      }
  if (!IsMainPlayer) {
    // A copy made after its owner published (a late loader, a rejoiner) hears of no
    // change for what was already there: it reads the owner as the room has it now.
    if (const NetPlayer* owner = PlayerOf(ownerActor())) ApplyOwnerProperties(*owner, owner->customProperties);
    return;
  }
  // Only the owner's battery drains. A copy's charge is never lowered, so its light depends on the
  // published switch alone.
  StartRoutine(RemoveBaterryCharge(removeBatteryValue, secondToRemoveBaterry));
  NetworkService* net = InstalledNetwork();
  const int n = net ? net->localActorNumber() : ownerActor();
  SetNumber(n);
  if (Body) Body->SetLayer(13);
  if (NickNameText) NickNameText->gameObject().SetLayer(13);
  // Ids count from zero: actor 1 gets skin 0 and the first spawn point. The id is published
  // unwrapped and each peer wraps it to its own lists, so with 4 skins actor 5 has id 4 and shows
  // skin 0.
  const int skinId = n - 1;
  const std::string nickname = net ? std::string(net->nickName()) : std::string();
  if (net)
    net->SetLocalPlayerProperties({wire::Entry(wire::kPlayerId, skinId), wire::Entry(wire::kNickName, nickname),
                                   wire::Entry(wire::kActorNumber, n)});
  // Applied directly, since OnPlayerPropertiesUpdate ignores the local player and would not do it.
  SetSkin(skinId);
  SetNickName(nickname);
  SpawnAtSpawnPoint(skinId);
}

void OnlinePlayerBehaviour::Update() {
  if (!IsMainPlayer) return;
  OnlineFPC* fpc = FPSController.get();
  // Before the death test: a dead player wins with the room too.
  const int roomPages = RoomPages();
  ShowPageCount(roomPages);
  // Once won, Win runs again every frame, so whatever is added to it must bear repeating or sit
  // behind isAd. isWin keeps the match won even if the room's count falls afterwards.
  if (roomPages >= CrewmateManager::kRoomPages || isWin) Win();
  if (isDeath || health <= 0) return;

  // The desktop's flashlight switch, beside the on-screen button.
  if (Input::GetKeyDown(KeyCode::F)) OnFlashLightClick();

  if (Slider* slider = batterySliderSlider.get()) slider->SetValueWithoutNotify(battery);
  if (health / healthMax * 100 <= 0) health = 0;
  // Needed each frame: OnFlashLightClick only flips the flag, and this call is what turns the
  // owner's light on or off and follows the charge.
  SetFlashlightIntensity();
  if (Animation* anim = animation.get()) anim->CrossFade(fpc && fpc->IsMoving() ? "Run" : "Idle", 1);
  // The last drain can overshoot: 0.03 left minus 0.05 gives -0.02, which is put back to 0.
  if (battery < 0) battery = 0;
}

void OnlinePlayerBehaviour::OnPlayerPropertiesUpdate(const NetPlayer& target, const PropertyTable& changed) {
  if (IsMainPlayer || target.actorNumber != ownerActor()) return;
  ApplyOwnerProperties(target, changed);
}

// A key missing from the table leaves its state alone, so the same code serves a single change and
// the owner's whole table.
void OnlinePlayerBehaviour::ApplyOwnerProperties(const NetPlayer& owner, const PropertyTable& changed) {
  if (const bool* on = wire::Read(changed, wire::kIsFlashLightActive)) TurnOnFlashLight(*on);
  if (const bool* visible = wire::Read(changed, wire::kIsVisible)) ToggleVisible(*visible);
  if (const int32_t* id = wire::Read(changed, wire::kPlayerId)) {
    SetSkin(*id);
    SpawnAtSpawnPoint(*id);
  }
  // The number and the label are the server's: what the owner claims for them is not
  // taken.
  if (wire::Has(changed, wire::kActorNumber.key) || wire::Has(changed, wire::kPlayerId.key))
    SetNumber(owner.actorNumber);
  if (wire::Has(changed, wire::kNickName.key) || wire::Has(changed, wire::kPlayerId.key)) SetNickName(owner.nickName);
}

void OnlinePlayerBehaviour::SetSkin(int skinId) {
  Log::Info(Format("Set skin: {0}", skinId));
  if (Skins.empty()) return;
  // Stored even when there is no renderer; skin_ stays -1 until an id has been applied to a
  // non-empty list.
  skin_ = Wrap(skinId, static_cast<int>(Skins.size()));
  if (MeshRenderer* renderer = CurrentSkin.get()) renderer->SetMaterial(Skins[static_cast<size_t>(skin_)]);
}

void OnlinePlayerBehaviour::SetNickName(const std::string& NickName) {
  if (TextMesh* label = NickNameText.get()) label->text = NickName;
}

void OnlinePlayerBehaviour::SetNumber(int id) {
  if (TextMesh* number = markerText.get()) number->text = std::to_string(id);
}

void OnlinePlayerBehaviour::SpawnAtSpawnPoint(int spawnPointId) {
  // Two indices are at work. _spawnPosition picks the group and is refused when out of range;
  // spawnPointId may come from another peer and is wrapped, so in a group of 3 points id 4 takes
  // point 1.
  const SpawnPoints* points = FindObjectOfType<SpawnPoints>();
  if (!points || _spawnPosition < 0 || static_cast<size_t>(_spawnPosition) >= points->SpawnPlaces.size()) return;
  const auto& list = points->SpawnPlaces[static_cast<size_t>(_spawnPosition)].SpawnPointsList;
  if (list.empty()) return;
  Log::Info(Format("SpawnAtSpawnPoint {0}", spawnPointId));
  const GameObject* point = list[static_cast<size_t>(Wrap(spawnPointId, static_cast<int>(list.size())))].get();
  if (!point) return;
  // A copy its owner's poses already move is where they put it; the spawn point is
  // only where it starts.
  if (!IsMainPlayer)
    if (const auto* sync = GetComponent<NetworkTransformSync>(); sync && sync->playoutDelay() > 0) return;
  // Half of the 12-high capsule plus 0.5: a marker at height 2 puts the pivot at 8.5, so the
  // capsule does not start in the floor.
  transform().SetPosition(point->transform().position() + Vec3{0, kPivotAboveFloor, 0});
  // Hands the move to physics at once; until a sync, the physics side would still have the player
  // at its old place.
  Physics::SyncTransforms();
}

void OnlinePlayerBehaviour::OnFlashLightClick() {
  // The flag changes here without waiting for the network, and other peers follow when the
  // property reaches them.
  isFlashLightActive = !isFlashLightActive;
  if (IsMainPlayer)
    if (NetworkService* net = InstalledNetwork())
      net->SetLocalPlayerProperties({wire::Entry(wire::kIsFlashLightActive, isFlashLightActive)});
}

void OnlinePlayerBehaviour::TurnOnFlashLight(bool flashlight) {
  // Applied immediately, because Update returns early on a copy and would never refresh its light.
  isFlashLightActive = flashlight;
  SetFlashlightIntensity();
}

void OnlinePlayerBehaviour::SetFlashlightIntensity() {
  // An empty battery reads 0, never below, while the light is on.
  if (isFlashLightActive && battery / batteryMax * 100 <= 0) battery = 0;
  if (Light* light = flashLight.get()) light->intensity = FlashlightIntensity(isFlashLightActive, battery, batteryMax);
}

void OnlinePlayerBehaviour::ToggleVisible(bool isVisible) {
  // Renderers are switched rather than whole objects, so a hidden player keeps moving and hearing
  // property changes.
  IsVisible = isVisible;
  if (Flashlight)
    if (MeshRenderer* torch = Flashlight->GetComponentInChildren<MeshRenderer>(true)) torch->SetEnabled(isVisible);
  if (MeshRenderer* skin = CurrentSkin.get()) skin->SetEnabled(isVisible);
  // A hidden player shows nothing of itself, its name neither.
  if (TextMesh* label = NickNameText.get()) label->SetEnabled(isVisible);
}

void OnlinePlayerBehaviour::DisableMap() {
  if (Map) Map->SetActive(false);
}

void OnlinePlayerBehaviour::EnableMap() {
  if (Map) Map->SetActive(true);
}

void OnlinePlayerBehaviour::OnInteractClick() {
  // The click is kept as a flag because the page test runs in OnTriggerStay, which reads and
  // clears it.
  if (OnlineFPC* fpc = FPSController.get()) fpc->m_Interact = true;
}

// Both values are copied when the routine starts, so changing the fields later has no effect on
// it. With the header's defaults, 100 at 0.05 per 5 seconds lasts 2000 steps, or 10000 seconds of
// light.
Routine OnlinePlayerBehaviour::RemoveBaterryCharge(float value, float time) {
  while (true) {
    co_await Seconds{time};
    if (battery > 0 && isFlashLightActive) battery -= value;
  }
}

void OnlinePlayerBehaviour::ShowPageCount(int collected) {
  Text* counter = pagesCountText.get();
  // Called every frame, so the text is rebuilt only when the count or the language differs from
  // what is shown. shownPages_ starts at -1, which makes the first call write.
  if (!counter || (shownPages_ == collected && shownLanguage_ == I18n().CurrentLanguage())) return;
  shownPages_ = collected;
  shownLanguage_ = I18n().CurrentLanguage();
  counter->text = Tr("Crewmates") + std::to_string(collected) + "/" + std::to_string(CrewmateManager::kRoomPages);
}

void OnlinePlayerBehaviour::ShowPrompt(const char* key) {
  // Held in a member because its address is passed on; a local string would be gone when this
  // returns.
  promptText_ = Tr(key);
  ::ShowPrompt(pickUpUI.get(), &promptText_);
}

void OnlinePlayerBehaviour::HidePrompt() { ::ShowPrompt(pickUpUI.get(), nullptr); }

void OnlinePlayerBehaviour::OnTriggerEnter(Collider& other) {
  // Other players' copies touch pages on this peer too, and must not raise this screen's prompt.
  if (!IsMainPlayer || isDeath || health <= 0) return;
  if (other.CompareTag("Page")) ShowPrompt("GetBaby");
}

void OnlinePlayerBehaviour::OnTriggerExit(Collider& other) {
  if (!IsMainPlayer || isDeath || health <= 0) return;
  if (other.CompareTag("Page")) HidePrompt();
}

void OnlinePlayerBehaviour::OnTriggerStay(Collider& other) {
  if (!IsMainPlayer || isDeath || health <= 0 || !other.CompareTag("Page")) return;
  OnlineFPC* fpc = FPSController.get();
  if (!::InteractPressed(keyFrame_, fpc && fpc->m_Interact)) return;
  // Cleared on use, so one click collects one page and not another on the next physics step.
  if (fpc) fpc->m_Interact = false;
  GameObject& page = other.gameObject();
  Log::Info("You get this page: " + page.name());
  // Rolled once by the collector and passed on with the page; CollectCrewmate plays the page's own
  // cry above 0.7, about three times in ten.
  const float randomSound = Random::Range(0.0f, 1.0f);
  // Counted when the room's call comes back, here as on every peer.
  if (const Page* id = page.GetComponent<Page>())
    if (CrewmateManager* manager = CrewmateManager::instance.get()) manager->Collect(id->Id, randomSound);
  HidePrompt();
}

void OnlinePlayerBehaviour::CollectCrewmate(int pageIndex, float randomSound) {
  if (IsMainPlayer) {
    HidePrompt();
    Log::Info("ITS ME");
  }
  if (SoundManager* manager = SoundManager::instance.get()) manager->PlaySound(Sound::BabyCrewmate);
  Page* found = FindPage(pageIndex);
  // An unknown index still plays the shared sound but counts nothing.
  if (!found) return;
  GameObject& page = found->gameObject();
  if (randomSound > 0.7f)
    if (AudioSource* cry = page.GetComponent<AudioSource>()) cry->Play();
  pages.emplace_back(page);
  ++collectedPages;
  Log::Info(Format("COLLECT   {0}", collectedPages));
  std::vector<BoxCollider*> boxes;
  page.GetComponents<BoxCollider>(boxes);
  // The page object itself stays active so its AudioSource can finish the cry. Disabling its boxes
  // stops further touches, and hiding its children takes it from view.
  for (BoxCollider* box : boxes) box->SetEnabled(false);
  Transform& t = page.transform();
  for (int i = 0; i < t.childCount(); ++i) t.GetChild(i).gameObject().SetActive(false);
}

void OnlinePlayerBehaviour::Win() {
  Controls::SetLookCaptured(false);
  // Disabling the controller stops its walking and looking behind the win panel.
  if (OnlineFPC* fpc = FPSController.get()) fpc->SetEnabled(false);
  if (inGameMenuUI) inGameMenuUI->SetActive(false);
  if (finishedGameUI) {
    finishedGameUI->SetActive(true);
    // Playing again would reload the level alone while still in the room.
    if (Transform* again = finishedGameUI->transform().Find("PlayAgainBtn")) again->gameObject().SetActive(false);
    if (Text* header = finishedGameUI->transform().FindComponent<Text>("HeaderTxt")) {
      // The header depends on the scene's name, and is written only when it differs, since this
      // runs every frame.
      const bool level = SceneManager::GetActiveScene().name().find("Level") != std::string::npos;
      std::string wanted = Tr(level ? "LevelComplete" : "WinText");
      if (header->text != wanted) header->text = std::move(wanted);
    }
  }
  // isAd lets the events and the advert through once, however often Win is called.
  if (!isAd) {
    Analytics().CustomEvent("OnlineWin");
    Analytics().CustomEvent("Win online AD");
    Ads().Show();
    isAd = true;
  }
  paused = true;
  isWin = true;
}
