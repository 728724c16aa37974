#pragma once
// The interaction convention of the world's trigger volumes: the prompt panel shows a
// text in its first child, and the player acts with E or the on-screen interact button.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/scene.h"

// Shows `prompt` with `text` in its first child's Text, or hides it when `text` is
// null; a panel with a PromptControl names the control to press before the text. A
// missing panel or text is the scene's fault and changes nothing.
void ShowPrompt(GameObject* prompt, const std::string* text);

// The text the panel was last given (without the control's name before it), or null
// while it is hidden; for bots that read what the prompt offers.
const std::string* PromptText(const GameObject* prompt);

// E went down this frame (taken once per frame: a key counts as down in every physics
// step of its frame, and two steps must not act twice) or the interact button set
// `interactFlag`, the `m_Interact` of whichever controller the player has. `keyFrame`
// is the caller's record of the frame it took E in.
bool InteractPressed(uint64_t& keyFrame, bool interactFlag);
