/*
 * Keeps a single registration that each Register replaces, so a late Unregister from an earlier
 * window leaves the current one alone.
 */
#include "online/lobby_window_sink.h"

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
