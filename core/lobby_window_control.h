#pragma once
// What the mode window asks of the lobby window that sits on its online page. The lobby
// window (online play, a layer above the menus) implements it beside LobbyWindowSink;
// until there is one, the online page shows its notice.

class LobbyWindowControl {
 public:
  virtual ~LobbyWindowControl() = default;
  virtual void Open() = 0;
  virtual void Exit() = 0;
  virtual bool inRoom() const = 0;  // the lobby window's `_inRoom`

  // The live lobby window, or null: the one registered as the LobbyWindowSink.
  static LobbyWindowControl* Current();
};
