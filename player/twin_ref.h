#pragma once
// A reference to either twin of one of the player's components (the single-player one
// or a second class made for another kind of match), for the components both twins'
// players carry: the flashlight's sway, the heartbeat, the briefing window. It keeps a
// Ref to the twin and reads it through a view the twins have in common, so the shared
// component never names the second class. A view `V` offers
// `template <class Twin> static V Of(Twin&)`, written against the fields both twins
// spell alike.

#include <optional>
#include <type_traits>

#include "platform/ref.h"
#include "platform/scene.h"

template <class View>
class TwinRef {
 public:
  TwinRef() = default;
  template <class Twin>
  requires std::is_base_of_v<Component, Twin> TwinRef(Twin& twin) { Bind(twin); }
  template <class Twin>
  requires std::is_base_of_v<Component, Twin> TwinRef(Twin* twin) {
    if (twin) Bind(*twin);
  }
  template <class Twin>
  TwinRef(const Ref<Twin>& twin) : TwinRef(twin.get()) {}

  // The view as the twin stands now; nothing once it is gone. A pointer in a view is
  // for the current call only.
  std::optional<View> get() const {
    Component* twin = target_.get();
    if (!twin) return std::nullopt;
    return read_(*twin);
  }
  Component* component() const { return target_.get(); }
  explicit operator bool() const { return target_.get() != nullptr; }

 private:
  template <class Twin>
  void Bind(Twin& twin) {
    target_ = static_cast<Component&>(twin);
    read_ = [](Component& c) { return View::Of(static_cast<Twin&>(c)); };
  }

  Ref<Component> target_;
  View (*read_)(Component&) = nullptr;
};
