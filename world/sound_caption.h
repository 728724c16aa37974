#pragma once
// Names the sound of the audio source beside it for the HUD's sound captions: a
// translation key ("Footsteps", "Breathing" ...). The captions line shows the loudest
// captioned sources that are playing, with the side they come from.

#include <string>

#include "platform/scene.h"

class SoundCaption final : public Component {
 public:
  std::string key;
};
