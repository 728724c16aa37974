/*
 * Runs the single-player player from scene start to the match's outcome. Awake finds the HUD
 * objects that Start then reads, so that order matters; Start also fills the vitals and begins the
 * battery drain. The trigger, button and timed handlers mostly just change shared fields such as
 * health, battery, collectedPages and isWin, and Update acts on them when it next runs. Update
 * tests for death first, so a dead player never reaches the win. Death and Win are repeated on
 * later frames and guard their one-time steps with isDeath and isAd.
 */
#include "player/player_behaviour.h"

#include <cassert>
#include <cmath>
#include <optional>

#include "core/match_menu.h"
#include "core/player_options.h"
#include "core/preference_keys.h"
#include "core/scene_list.h"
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
#include "player/first_person_controller.h"
#include "player/flashlight_intensity.h"
#include "world/ai_controller.h"
#include "world/interaction.h"
#include "world/sight.h"
#include "world/sound_manager.h"
#include "world/vent.h"

namespace {

Button* ChildButton(const Ref<GameObject>& parent, const char* name) {
  return parent ? parent->transform().FindComponent<Button>(name) : nullptr;
}

void PlaySound(Sound sound) {
  if (SoundManager* manager = SoundManager::instance.get()) manager->PlaySound(sound);
}

// Matches "Level" anywhere in the scene's name, so a new scene whose name contains it is treated
// as a level in the win text and the analytics.
bool InLevelScene() { return SceneManager::GetActiveScene().name().find("Level") != std::string::npos; }

}  // namespace

// Play again (of `playAgainPanel`: the death menu at creation, the win panel at the win)
// and the win panel's quit: every handler the scene had is replaced by the player's.
void PlayerBehaviour::BindOutcomeButtons(const Ref<GameObject>& playAgainPanel) {
  // The handlers hold a Ref instead of the bare pointer, so a click that arrives after the player
  // is gone does nothing.
  const Ref<PlayerBehaviour> self(*this);
  if (Button* button = ChildButton(playAgainPanel, "PlayAgainBtn")) {
    playAgainBtn = button;
    button->onClick.RemoveAll();
    button->onClick.Add([self] {
      if (self) self->PlayAgain();
    });
  }
  if (Button* button = ChildButton(finishedGameUI, "QuitBtn")) {
    quitBtn = button;
    // The quit button is bound at creation and again at the win; clearing first keeps it at one
    // handler, so a click quits once.
    button->onClick.RemoveAll();
    const Ref<MatchMenu> menu(GetComponent<MatchMenu>());
    button->onClick.Add([menu] {
      if (menu) menu->QuitGame();
    });
  }
}

void PlayerBehaviour::Awake() {
  OtherUI = Find("UI");
  batterySlider = Find("Canvas/UI/Battery System");
  pagesCount = Find("PagesQty");
  // A play-again button already set in the scene skips both bindings here, the quit button's
  // included; Win binds them later in any case.
  if (playAgainBtn) return;
  BindOutcomeButtons(inGameMenuUI);
}

void PlayerBehaviour::Start() {
  audio = GetComponent<AudioSource>();
  const Ref<PlayerBehaviour> self(*this);
  if (Button* button = InteractButton.get())
    button->onClick.Add([self] {
      if (self) self->OnInteractClick();
    });
  health = healthMax;
  battery = batteryMax;
  if (Flashlight) flashLight = Flashlight->transform().FindComponent<Light>("Spotlight");
  animation = GetComponent<Animation>();
  if (SceneManager::GetActiveScene().buildIndex() != scenes::kGameModeHunt && pagesCount)
    pagesCountText = pagesCount->GetComponent<Text>();
  if (batterySlider) {
    batterySliderSlider = batterySlider->GetComponent<Slider>();
    if (Slider* slider = batterySliderSlider.get()) {
      slider->maxValue = batteryMax;
      slider->SetValue(batteryMax);
    }
  }
  if (Button* button = FlashlightButton.get())
    button->onClick.Add([self] {
      if (self) self->OnFlashLightClick();
    });
  // The amount and interval are copied into the routine here, so changing the two fields
  // afterwards does not alter a drain that is already running.
  StartRoutine(RemoveBaterryCharge(removeBatteryValue, secondToRemoveBaterry));
  isAd = false;
}

void PlayerBehaviour::Update() {
  FirstPersonController* fpc = FPSController.get();
  if (isDeath || health <= 0) {
    Death();
    if (fpc) fpc->CanMove = false;
    return;
  }

  // The desktop's flashlight switch, beside the on-screen button.
  if (Input::GetKeyDown(KeyCode::F)) OnFlashLightClick();

  // The hunt: the beam hurts the monster while it is in sight, and only while it is
  // switched on. The timer freezes out of sight and starts at 0, so the first hit
  // lands on the first frame of sight.
  if (AiController && isFlashLightActive && !paused && CanSeeEnemy()) {
    _damageTimeout -= Time::deltaTime();
    if (_damageTimeout <= 0) {
      // Damage follows the charge: 50 of 100 gives 2.5, a full battery 5, and one overfilled to
      // 120 gives 6.
      AiController->GetDamage(battery * 5 / batteryMax);
      _damageTimeout = _damageTime;
    }
  }

  if (Slider* slider = batterySliderSlider.get()) slider->SetValueWithoutNotify(battery);

  // Health as a percentage of its maximum: 15 of 100 gives 15, which is in the low-health band.
  // There the source is held at half volume, and the noise also needs scary mode on and the
  // fewer-scares option off.
  const float p = health / healthMax * 100;
  if (p <= 20 && p != 0) {
    if (AudioSource* source = audio.get()) {
      source->SetVolume(0.5f);
      if (ReadPref(keys::kScaryMode, 0) == 1 && slenderNoise && !player_options::FewerScares())
        source->PlayOneShot(slenderNoise);
    }
  }
  if (p <= 0) health = 0;

  SetFlashlightIntensity();

  // The counter, the walk, the practice advert and the win.
  if (Text* counter = pagesCountText.get()) {
    if (shownPages_ != collectedPages || shownLanguage_ != I18n().CurrentLanguage()) {
      shownPages_ = collectedPages;
      shownLanguage_ = I18n().CurrentLanguage();
      counter->text = Tr("Crewmates") + std::to_string(collectedPages) + "/8";
    }
  }
  if (Animation* anim = animation.get()) anim->CrossFade(fpc && fpc->IsMoving() ? "Run" : "Idle", 1);
  if (collectedPages == 4 && !isPracticeAd && ReadPref(keys::kPractice, 0) == 1) {
    // The count stays at 4 for many frames, so this flag is what limits the advert to one showing.
    isPracticeAd = true;
    Ads().Show();
    Analytics().CustomEvent("Practice4PagesAd");
  }
  if (collectedPages > 7 || isWin) Win();
  // SetFlashlightIntensity resets a negative charge only while the light is on; this covers the
  // light being off. A charge of 0.02 drained by 0.05 would otherwise stay at -0.03.
  if (battery < 0) battery = 0;
}

// Called after the switch has been read in Update, so a toggle by key shows on the light in the
// same frame.
void PlayerBehaviour::SetFlashlightIntensity() {
  // An empty battery reads 0, never below, while the light is on.
  if (isFlashLightActive && battery / batteryMax * 100 <= 0) battery = 0;
  if (Light* light = flashLight.get()) light->intensity = FlashlightIntensity(isFlashLightActive, battery, batteryMax);
}

void PlayerBehaviour::OnTriggerEnter(Collider& other) {
  if (other.CompareTag("Slender") || other.CompareTag("Spooker")) {
    if (health > 0 && !paused && ReadPref(keys::kScaryMode, 0) == 1 && audio && cameraNoise) {
      audio->PlayOneShot(cameraNoise);
      audio->SetVolume(0.2f);
      audio->SetLoop(false);
    }
  } else if (other.CompareTag("Page")) {
    ShowPrompt("GetBaby");
    // A draw above 0.4 happens about six times in ten, and then the monster is sent to where the
    // player stands, not to the page's own position.
    const float r = Random::Range(0.0f, 0.99f);
    if (::AiController* monster = FindObjectOfType<::AiController>(); monster && r > 0.4f)
      monster->SetForcePatrol(transform().position(), true);
  } else if (other.CompareTag("Crewmate")) {
    ShowPrompt("report");
  } else if (other.CompareTag("Vent")) {
    ShowPrompt("Vent");
  }
}

void PlayerBehaviour::OnTriggerExit(Collider& other) {
  if (other.CompareTag("Slender") || other.CompareTag("Spooker")) {
    if (health > 0 && !paused && audio) {
      audio->SetClip(nullptr);
      audio->SetLoop(false);
    }
  } else if (other.CompareTag("Crewmate") || other.CompareTag("Page") || other.CompareTag("Vent")) {
    HidePrompt();
  }
}

void PlayerBehaviour::OnTriggerStay(Collider& other) {
  GameObject& thing = other.gameObject();
  if (other.CompareTag("Page")) {
    if (InteractPressed()) CollectPage(thing);
  } else if (other.CompareTag("Crewmate")) {
    if (InteractPressed()) {
      PlaySound(Sound::BabyCrewmate);
      if (FPSController) FPSController->m_Interact = false;
      // Only marks the win; Update sees the flag and calls Win, which shows the panel.
      isWin = true;
      // Level progress: the rescued level's scene name is its key.
      Prefs().SetInt(SceneManager::GetActiveScene().name(), 1);
      Time::SetTimeScale(0);
      HidePrompt();
    }
  } else if (other.CompareTag("Vent")) {
    // Chosen again on every call, because using the vent flips IsVisible while the player is still
    // in contact, and the prompt has to change from going in to coming out.
    ShowPrompt(IsVisible ? "VentTo" : "VentFrom");
    if (InteractPressed()) UseVent(thing);
  }
}

// Takes one page: the press is used up, the count goes up and the page is made untouchable. The
// eighth page brings collectedPages past 7, which Update treats as the win.
void PlayerBehaviour::CollectPage(GameObject& page) {
  if (FPSController) FPSController->m_Interact = false;
  PlaySound(Sound::BabyCrewmate);
  Log::Info("You get this page: " + page.name());
  if (Random::Range(0.0f, 1.0f) > 0.7f)
    if (AudioSource* cry = page.GetComponent<AudioSource>()) cry->Play();
  HidePrompt();
  pages.push_back(page);
  ++collectedPages;
  // With its collider off the page cannot be collected twice. Only the children are hidden; the
  // page object stays active, so a cry started above can play on.
  if (BoxCollider* box = page.GetComponent<BoxCollider>()) box->SetEnabled(false);
  Transform& t = page.transform();
  for (int i = 0; i < t.childCount(); ++i) t.GetChild(i).gameObject().SetActive(false);
}

// Toggles between hiding and coming out, with IsVisible telling which: true means the player is
// outside and about to go in. Whatever the first branch changes (movement, height, position,
// stick, flashlight, layer) the second must restore, so a new change belongs in both.
void PlayerBehaviour::UseVent(GameObject& ventObject) {
  if (FPSController) FPSController->m_Interact = false;
  Vent* vent = ventObject.GetComponent<Vent>();
  assert(vent && "a \"Vent\"-tagged object carries a Vent");
  // Covers builds where assert is compiled out; the press has been used up by then, but nothing
  // else has changed.
  if (!vent) return;
  Transform& t = transform();
  const Vec3 scale = t.localScale();
  if (IsVisible) {
    if (FPSController) FPSController->CanMove = false;
    t.SetLocalScale({scale.x, 1, scale.z});
    // Saved before the move, since coming out puts the player back exactly here.
    _ventPosition = t.position();
    t.SetPosition(ventObject.transform().position() + vent->Offset);
    if (vent->IsVent) {
      if (VentScreen) VentScreen->SetActive(true);
      PlaySound(Sound::Vent);
    } else {
      PlaySound(Sound::Hide);
    }
    if (MoveJoy) {
      // Reset before the stick is hidden, so a push held while entering is not left in it for the
      // way out.
      if (Joystick* stick = MoveJoy->GetComponent<Joystick>()) stick->ResetInput();
      MoveJoy->SetActive(false);
    }
    IsVisible = false;
    // Only the object is hidden. isFlashLightActive keeps its value, so the light comes back as
    // the player had it switched.
    if (Flashlight) Flashlight->SetActive(false);
    // Out of the monster's sight while hidden: its sight ray passes the trigger layer,
    // so a monster standing at the vent does not go on "seeing" the player inside.
    layerBeforeHiding_ = gameObject().layer();
    gameObject().SetLayer(sight::kPassLayer);
  } else {
    if (FPSController) FPSController->CanMove = true;
    t.SetLocalScale({scale.x, 6, scale.z});
    if (VentScreen) VentScreen->SetActive(false);
    t.SetPosition(_ventPosition);
    if (MoveJoy) MoveJoy->SetActive(true);
    IsVisible = true;
    gameObject().SetLayer(layerBeforeHiding_);
    PlaySound(vent->IsVent ? Sound::Vent : Sound::Hide);
    if (Flashlight) Flashlight->SetActive(true);
  }
  // Passes the new position to physics at once, so queries made before the next physics step do
  // not use the old place.
  Physics::SyncTransforms();
}

// The part above the isAd test repeats every frame, which keeps the panel up and the menu down and
// lets the header follow a change of language. The part below it runs once.
void PlayerBehaviour::Win() {
  Controls::SetLookCaptured(false);
  if (FPSController) FPSController->SetEnabled(false);
  if (inGameMenuUI) inGameMenuUI->SetActive(false);
  const bool level = InLevelScene();
  if (finishedGameUI) {
    finishedGameUI->SetActive(true);
    if (Text* text = finishedGameUI->transform().FindComponent<Text>("HeaderTxt")) {
      std::string wanted = Tr(level ? "LevelComplete" : "WinText");
      if (text->text != wanted) text->text = std::move(wanted);
    }
  }
  if (isAd) return;

  for (::AiController* monster : FindObjectsOfType<::AiController>()) monster->SetPause(true);

  // From here playAgainBtn refers to the win panel's button and no longer to the death menu's.
  BindOutcomeButtons(finishedGameUI);

  if (ReadPref(keys::kPractice, 0) == 1) Analytics().CustomEvent("PracticeWin");
  else if (level) Analytics().CustomEvent("WinLevel " + SceneManager::GetActiveScene().name());
  else Analytics().CustomEvent("Win");
  Analytics().CustomEvent("Win AD");
  Ads().Show();
  isAd = true;
}

// Reached from Update on every frame after death and from the contact damage routine. Facing the
// monster and holding the menu open are repeated; the event, sound, animation and advert run only
// on the call that first sets isDeath.
void PlayerBehaviour::Death() {
  Transform& t = transform();
  if (::AiController* monster = FindObjectOfType<::AiController>()) {
    // Turned about the vertical only: the player stays upright on the floor.
    Vec3 to = monster->transform().position() - t.position();
    to.y = 0;
    // With the monster straight above or below, the flattened direction is almost zero and gives
    // no heading, so the player keeps the present rotation.
    if (to.sqrMagnitude() > 1e-6f) t.SetRotation(Quat::LookRotation(to));
  }
  const bool wasDead = isDeath;
  health = 0;
  if (!wasDead) {
    isDeath = true;
    const Scene& scene = SceneManager::GetActiveScene();
    if (InLevelScene()) Analytics().CustomEvent("Lose " + scene.name());
    else if (scene.buildIndex() == scenes::kGameMode) Analytics().CustomEvent("LoseHunt");
    else Analytics().CustomEvent("Lose");
    if (DeathSound) DeathSound->Play();
    if (Animation* anim = animation.get()) {
      anim->SetClip("Death");
      anim->Play();
    }
    Analytics().CustomEvent("Lose AD");
    Ads().Show();
    // The death menu needs the pointer on the desktop.
    Controls::SetLookCaptured(false);
  }
  if (OtherUI) OtherUI->SetActive(false);
  paused = true;
  if (GameObject* menu = inGameMenuUI.get()) {
    menu->SetActive(true);
    if (Button* resume = ChildButton(inGameMenuUI, "ContinueBtn")) resume->interactable = false;
  }
  if (Button* again = playAgainBtn.get()) again->interactable = true;
}

// Waits first and then hurts, so contact shorter than `time` costs nothing. Steps of 30 take 100
// to 70, 40, 10 and -20, and Update turns a value at or below 0 into a death. The loop has no end
// of its own while the player exists; whoever started it must stop it.
Routine PlayerBehaviour::RemovePlayerHealth(float value, float time) {
  const Ref<PlayerBehaviour> self(*this);
  while (true) {
    co_await Seconds{time};
    // The routine runs on another component and can outlive the player, so this test has to come
    // before any member is touched.
    if (!self) co_return;
    if (health > 0) health -= value;
    else Death();
  }
}

Routine PlayerBehaviour::StartHealPlayer(float value, float time) {
  const Ref<PlayerBehaviour> self(*this);
  while (true) {
    co_await Seconds{time};
    if (!self) co_return;
    Log::Info(Format("Healling player value: {0}", value));
  }
}

// With a value of -2 and a time of 5, a full 100 reads 98 after five seconds with the light on.
// The last step can pass below 0, which Update corrects.
Routine PlayerBehaviour::RemoveBaterryCharge(float value, float time) {
  while (true) {
    co_await Seconds{time};
    // Added with its sign: a map drains the battery with a negative value.
    if (battery > 0 && isFlashLightActive) battery += value;
  }
}

bool PlayerBehaviour::CanSeeEnemy() const {
  const ::AiController* monster = AiController.get();
  if (!monster) return false;
  const Transform& t = transform();
  const Vec3 p = t.position();
  const Vec3 a = monster->transform().position();
  Vec3 forward = t.forward();
  forward.y = 0;
  // Both directions are flattened, so height does not count. The angle is measured to either side
  // of forward: at 110 a monster 90 degrees to the side passes and one at 120 does not.
  if (!(Vec3::Angle({a.x - p.x, 0, a.z - p.z}, forward) < _viewAngle)) return false;
  // The beam is not stopped by a zone or a doorway either.
  const std::optional<RaycastHit> hit = sight::Ray(p, _yOffset, a, _viewRadius);
  // A wall or other object hit in the monster's place has a different tag, so the sight fails.
  return hit && hit->collider->CompareTag(monster->gameObject().tag());
}

void PlayerBehaviour::OnInteractClick() {
  // Only raises the flag. The trigger handlers read it through InteractPressed and lower it when
  // they act on it.
  if (FPSController) FPSController->m_Interact = true;
}

void PlayerBehaviour::OnFlashLightClick() { isFlashLightActive = !isFlashLightActive; }

void PlayerBehaviour::PlayAgain() {
  if (MatchMenu* menu = GetComponent<MatchMenu>()) menu->PlayAgain();
}

// Called repeatedly while the player touches a vent, so the translation is redone only when the
// key or the language differs from the last one shown.
void PlayerBehaviour::ShowPrompt(std::string_view key) {
  if (promptKey_ != key || promptLanguage_ != I18n().CurrentLanguage()) {
    promptKey_ = key;
    promptLanguage_ = I18n().CurrentLanguage();
    promptText_ = Tr(key);
  }
  ::ShowPrompt(pickUpUI.get(), &promptText_);
}

void PlayerBehaviour::HidePrompt() { ::ShowPrompt(pickUpUI.get(), nullptr); }

bool PlayerBehaviour::InteractPressed() {
  const FirstPersonController* fpc = FPSController.get();
  // Without a controller the button's flag counts as not pressed.
  return ::InteractPressed(keyFrame_, fpc && fpc->m_Interact);
}
