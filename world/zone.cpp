#include "world/zone.h"

#include "platform/i18n.h"

namespace {
// Not translated: the corridor is written the same in every language.
constexpr std::string_view kCorridor = "Corridor";
}  // namespace

void Zone::Awake() {
  if (ZoneText) return;
  if (GameObject* go = Find("ZoneText")) ZoneText = go->GetComponent<Text>();
}

void Zone::OnTriggerEnter(Collider& other) {
  if (other.CompareTag("Player")) Show(ZoneName);
}

// Every step, so a label that another zone's exit overwrote comes back while the player
// is still here.
void Zone::OnTriggerStay(Collider& other) {
  if (other.CompareTag("Player")) Show(ZoneName);
}

void Zone::OnTriggerExit(Collider& other) {
  if (other.CompareTag("Player")) Show(kCorridor);
}

void Zone::Show(std::string_view place) {
  if (!ZoneText) return;  // the level must provide the label
  // Built in place, so the text's buffer is reused from step to step.
  std::string& text = ZoneText->text;
  text = Tr("Location");
  text.append(place);
}
