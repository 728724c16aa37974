#pragma once
// The hidden frame-counter switch (a button pressed `ButtonCount` times in a row) and
// the counter it shows.

#include <string>

#include "platform/ref.h"
#include "platform/scene.h"
#include "platform/ui.h"

class FPSToggle final : public Component {
 public:
  int ButtonCount = 5;
  Ref<::Button> Button;
  Ref<GameObject> FPSCounter;
  int _counter = 0;
  bool _isFPSCounter = false;

  void Start() override;
  void OnClick();
};

class UIFpsCounter final : public Component {
 public:
  std::string FormattedString = "{0} FPS";
  float updateRateSeconds = 2;
  float _dt = 0;
  float _fps = 0;
  int _frameCount = 0;
  Ref<Text> _text;

  void Awake() override;
  void Update() override;
};
