#pragma once
// The menu's "Online version" label: the network manager's game version, or the wire
// vocabulary's when there is no manager.

#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

class OnlineVersion final : public Component {
 public:
  Ref<Text> _text;
  void Start() override;
};
