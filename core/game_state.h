#pragma once

// The kind of scene last loaded or unloaded; values as stored.
enum class GameState : int {
  Menu = 0,
  Game = 1,
  Level = 2,
  Online = 3,  // declared for completeness; no scene is of this kind
};
