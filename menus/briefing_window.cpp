#include "menus/briefing_window.h"

#include "core/scene_list.h"
#include "platform/time.h"
#include "player/player_behaviour.h"

void BriefingWindow::Start() {
  if (SceneManager::GetActiveScene().buildIndex() != scenes::kOnlineGame) Show();
}

void BriefingWindow::Update() {
  if (!_isActive) return;
  if (const std::optional<BriefingHold> hold = Player.get()) *hold->paused = true;
}

void BriefingWindow::Show() {
  // A second Show (the online set-up after a first frame) would start a second fade.
  if (shown_) return;
  shown_ = true;
  // A rescue may have stopped the clock in the scene before; the level starts at speed.
  Time::SetTimeScale(1);
  if (!Player)
    if (GameObject* go = Find("Player")) Player = go->GetComponent<PlayerBehaviour>();
  for (const Ref<GameObject>& go : OtherUI)
    if (go) go->SetActive(false);
  StartRoutine(Fade());
}

Routine BriefingWindow::Fade() {
  co_await Seconds{ShowTime};
  while (CanvasGroup && CanvasGroup->alpha > 0) {
    CanvasGroup->alpha -= Time::deltaTime();
    co_await EndOfFrame{};
  }
  for (const Ref<GameObject>& go : OtherUI)
    if (go) go->SetActive(true);
  if (const std::optional<BriefingHold> hold = Player.get()) *hold->paused = false;
  _isActive = false;
  Destroy(gameObject());
}
