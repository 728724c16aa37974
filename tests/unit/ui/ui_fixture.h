#pragma once
// One headless engine per test with the UI's event system, a canvas of one pixel per
// unit over the 1280×720 headless screen, and helpers that press and release the
// mouse or a finger through the input injection point, a frame at a time.

#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/engine.h"
#include "engine/runtime/input_state.h"
#include "engine/ui/ui_system.h"
#include "platform/ui.h"
#include "tests/fixtures/headless_engine.h"

class UiTest : public HeadlessEngineTest {
 protected:
  UiTest() {
    ui::InstallUi(engine);
    GameObject& go = GameObject::Create("Canvas");
    canvas = &go.AddComponent<Canvas>();
    canvas->scaleMode = CanvasScaleMode::ConstantPixelSize;
    go.AddComponent<RectTransform>();
  }

  // A child of `parent` (the canvas when null) placed by its lower-left corner.
  GameObject& Box(const std::string& name, UiRect r, Transform* parent = nullptr) {
    GameObject& go = CreateUiObject(name, parent ? parent : &canvas->transform());
    go.GetComponent<RectTransform>()->Place({0, 0}, {r.width, r.height}, {r.x, r.y});
    return go;
  }
  Button& MakeButton(const std::string& name, UiRect r, Transform* parent = nullptr) {
    GameObject& go = Box(name, r, parent);
    go.AddComponent<Image>();
    return go.AddComponent<Button>();
  }

  void MouseDown(Vec2 p) {
    InputState::InjectMousePosition(p);
    InputState::InjectMouseButton(0, true);
    Frame();
  }
  void MouseUp(Vec2 p) {
    InputState::InjectMousePosition(p);
    InputState::InjectMouseButton(0, false);
    Frame();
  }
  void Click(Vec2 p) {
    MouseDown(p);
    MouseUp(p);
  }

  Canvas* canvas = nullptr;
};
