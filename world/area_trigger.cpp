#include "world/area_trigger.h"

#include "platform/i18n.h"
#include "platform/physics.h"
#include "platform/time.h"
#include "world/interaction.h"

void AreaTrigger::Awake() {
  if (SceneManager::GetActiveScene().name().starts_with("Level")) {
    // Gone at the end of this frame; until then it must not touch its doors or lights.
    removed_ = true;
    Destroy(*this);
  }
}

void AreaTrigger::Start() {
  if (removed_) return;
  _timeOut = TimeToReset;
  Switch(false);
}

void AreaTrigger::Update() {
  if (removed_ || !_isActivated) return;
  _timeOut -= Time::deltaTime();
  if (_timeOut <= 0) {
    _isActivated = false;
    _timeOut = TimeToReset;
    Switch(false);
  }
}

void AreaTrigger::OnTriggerEnter(Collider& other) {
  if (removed_ || !other.CompareTag("Player") || _isActivated) return;
  prompt_ = Tr(Type == AreaTriggerType::Doors ? "Doors" : "TurnOnLight");
  ShowPrompt(pickUpUI.get(), &prompt_);
  TryUse();
}

void AreaTrigger::OnTriggerStay(Collider& other) {
  if (!removed_ && other.CompareTag("Player")) TryUse();
}

void AreaTrigger::OnTriggerExit(Collider& other) {
  if (!removed_ && other.CompareTag("Player")) ShowPrompt(pickUpUI.get(), nullptr);
}

// A player who stays inside after the reset can use it again, without a prompt: the
// prompt comes back only on entering.
void AreaTrigger::TryUse() {
  const FirstPersonController* fpc = FPSController.get();
  if (_isActivated || !InteractPressed(keyFrame_, fpc && fpc->m_Interact)) return;
  if (FPSController) FPSController->m_Interact = false;
  Switch(true);
  _isActivated = true;
  ShowPrompt(pickUpUI.get(), nullptr);
}

void AreaTrigger::Switch(bool on) {
  if (Type == AreaTriggerType::Doors) {
    for (const Ref<Door>& door : Doors)
      if (door) door->Open = on;
  } else {
    for (const Ref<GameObject>& light : Lights)
      if (light) light->SetActive(on);
  }
}
