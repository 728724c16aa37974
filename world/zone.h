#pragma once
// A location label: while the player is inside the zone's trigger volume the location
// text names the zone; on leaving it names the corridor.

#include <string>
#include <string_view>

#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

class Zone final : public Component {
 public:
  std::string ZoneName;
  Ref<Text> ZoneText;  // the text on the object "ZoneText" when unset

  void Awake() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerStay(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

 private:
  void Show(std::string_view place);
};
