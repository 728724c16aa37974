#pragma once
// What a match asks of the menu on its player: the outcome panels' play-again and quit
// buttons. The match sits below the menus, so it finds the menu by this interface
// (`GetComponent<MatchMenu>()`, held as `Ref<MatchMenu>`); the in-game menu is the one
// that implements it.

#include "platform/scene.h"

class MatchMenu : public Component {
 public:
  virtual void PlayAgain() = 0;
  virtual void QuitGame() = 0;
};
