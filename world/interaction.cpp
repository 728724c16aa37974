/*
 * Writes a trigger's prompt, reads it back and takes the player's answer to it. Showing and
 * reading follow the same route, a PromptControl when the panel has one and otherwise the first
 * child's Text, so what one stores the other finds.
 */
#include "world/interaction.h"

#include <string>

#include "platform/controls.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "world/prompt_control.h"

void ShowPrompt(GameObject* prompt, const std::string* text) {
  if (!prompt) return;
  prompt->SetActive(text != nullptr);
  if (!text) return;
  if (PromptControl* control = prompt->GetComponent<PromptControl>()) {
    control->Show(*text);
    return;
  }
  if (prompt->transform().childCount() == 0) return;
  if (Text* label = prompt->transform().GetChild(0).gameObject().GetComponent<Text>()) {
    if (label->text != *text) label->text = *text;
  }
}

const std::string* PromptText(const GameObject* prompt) {
  if (!prompt || !prompt->activeInHierarchy()) return nullptr;
  if (const PromptControl* control = prompt->GetComponent<PromptControl>()) return &control->text();
  if (prompt->transform().childCount() == 0) return nullptr;
  const Text* label = prompt->transform().GetChild(0).gameObject().GetComponent<Text>();
  return label ? &label->text : nullptr;
}

bool InteractPressed(uint64_t& keyFrame, bool interactFlag) {
  // A second call in frame 120 finds 120 in `keyFrame` and ignores the key. `interactFlag` has no
  // such guard and arrives by value, so it cannot be cleared here.
  const bool key = Controls::interactDown() && keyFrame != Time::frameCount();
  if (key) keyFrame = Time::frameCount();
  return key || interactFlag;
}
