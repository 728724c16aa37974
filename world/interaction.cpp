#include "world/interaction.h"

#include <string>

#include "platform/controls.h"
#include "platform/time.h"
#include "platform/ui.h"

void ShowPrompt(GameObject* prompt, const std::string* text) {
  if (!prompt) return;
  prompt->SetActive(text != nullptr);
  if (!text || prompt->transform().childCount() == 0) return;
  if (Text* label = prompt->transform().GetChild(0).gameObject().GetComponent<Text>()) {
    if (label->text != *text) label->text = *text;
  }
}

bool InteractPressed(uint64_t& keyFrame, bool interactFlag) {
  const bool key = Controls::interactDown() && keyFrame != Time::frameCount();
  if (key) keyFrame = Time::frameCount();
  return key || interactFlag;
}
