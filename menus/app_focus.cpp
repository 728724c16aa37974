/*
 * Pauses a running match through its in-game menu, on the event that announces the background and
 * again in late updates spent there.
 */
#include "menus/app_focus.h"

#include "menus/menu_in_game.h"
#include "platform/log.h"
#include "platform/ref.h"
#include "player/player_behaviour.h"

void AppFocus::Awake() {
  const Ref<AppFocus> self(this);
  // The token is kept because OnDestroy needs it to take the handler off again.
  lifecycle_ = Application::lifecycleEvent().Add([self](AppEvent event) {
    if (AppFocus* focus = self.get(); focus && focus->isActiveAndEnabled()) focus->OnLifecycle(event);
  });
}

void AppFocus::OnDestroy() { Application::lifecycleEvent().Remove(lifecycle_); }

void AppFocus::LateUpdate() {
  if (Application::isInBackground()) PauseIfPlaying();
}

bool AppFocus::PauseIfPlaying() {
  MenuInGame* menu = GetComponent<MenuInGame>();
  const PlayerBehaviour* player = GetComponent<PlayerBehaviour>();
  // Already paused covers the pause menu, the options, a briefing and the death menu.
  if (!menu || !player || player->paused || player->health <= 0 || player->isDeath || player->isWin) return false;
  menu->OnPause();
  return true;
}

void AppFocus::OnLifecycle(AppEvent event) {
  // A desktop window sends DidEnterBackground without this event, so there the pause comes from
  // LateUpdate.
  if (event != AppEvent::WillEnterBackground) return;
  if (PauseIfPlaying()) Log::Info("MENU: the match is paused while the game is out of sight");
}
