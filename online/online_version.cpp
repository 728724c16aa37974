/*
 * Fills a text label once at start, falling back to a Text on its own object when none was
 * assigned.
 */
#include "online/online_version.h"

#include <string>

#include "online/network_manager.h"
#include "online/network_vocabulary.h"

void OnlineVersion::Start() {
  if (!_text) _text = Ref<Text>(GetComponent<Text>());
  const std::string version =
      NetworkManager::instance ? NetworkManager::instance->GetVersion() : std::string(wire::kGameVersion);
  if (_text) _text->text = "Online version: " + version;
}
