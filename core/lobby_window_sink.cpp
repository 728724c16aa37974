#include "core/lobby_window_sink.h"

#include "core/lobby_window_control.h"

LobbyWindowSink* LobbyWindowSink::Current() { return owner_ ? sink_ : nullptr; }

void LobbyWindowSink::Register(Component& owner, LobbyWindowSink& sink) {
  owner_ = Ref<Component>(&owner);
  sink_ = &sink;
}

void LobbyWindowSink::Unregister(const LobbyWindowSink& sink) {
  if (sink_ != &sink) return;
  owner_.Reset();
  sink_ = nullptr;
}

// The lobby window registers once, as the sink; the control is the same component.
LobbyWindowControl* LobbyWindowControl::Current() {
  return dynamic_cast<LobbyWindowControl*>(LobbyWindowSink::Current());
}
