#pragma once
// Switches the interface language and reloads the active scene, so every text is
// looked up again at once.

#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

enum class Languages : int { Eng = 0, Ru = 1, Es = 2 };

class LanguageButton final : public Component {
 public:
  Languages Language = Languages::Eng;
  Ref<Button> _button;

  void Start() override;
  void OnClick();
};
