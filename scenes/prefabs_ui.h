#pragma once
// Small UI prefabs shared by the screens: canvases, panels, labels, buttons and bars,
// in the game's look (dark panels, pale text, red for the main answer).

#include <string>
#include <vector>

#include "platform/ui.h"

namespace ui_look {
inline constexpr Color kBackdrop{0.02f, 0.02f, 0.03f, 1};
inline constexpr Color kPanel{0.10f, 0.10f, 0.12f, 1};
inline constexpr Color kText{0.92f, 0.92f, 0.90f, 1};
inline constexpr Color kPrimary{0.62f, 0.08f, 0.08f, 1};
inline constexpr Color kSecondary{0.24f, 0.24f, 0.27f, 1};
inline constexpr Color kBarBack{0.16f, 0.16f, 0.18f, 1};
inline constexpr Color kCard{0.14f, 0.14f, 0.17f, 1};
}  // namespace ui_look

// A canvas scaled from 1920x1080 to the window.
GameObject& MakeCanvas(std::string name, int sortingOrder = 0);
// A coloured rectangle; stretched over the parent when `size` is zero, and then, on a
// canvas, over the safe area's edges as well (RectTransform::ignoreSafeArea).
Image& MakePanel(std::string name, Transform& parent, Color color, Vec2 anchor = {0.5f, 0.5f}, Vec2 size = {},
                 Vec2 position = {});
Text& MakeLabel(std::string name, Transform& parent, std::string text, float fontSize, TextAnchor alignment,
                Vec2 anchor, Vec2 size, Vec2 position = {});
// A rounded button with a centred caption (the child "Text").
Button& MakeButton(std::string name, Transform& parent, std::string caption, Color color, Vec2 anchor, Vec2 size,
                   Vec2 position = {});
// A bar that fills from the left (child "Fill"); not draggable.
Slider& MakeBar(std::string name, Transform& parent, Vec2 anchor, Vec2 size, Vec2 position = {});

// A check box with its caption to the right (children "Box" with "Check", and "Text").
Toggle& MakeToggle(std::string name, Transform& parent, std::string caption, Vec2 anchor, Vec2 size,
                   Vec2 position = {});

// A rounded drop-down list with an arrow at its right end and its caption (the child
// "Label") in `fontSize`; each open row is `itemHeight` tall.
Dropdown& MakeDropdownBox(std::string name, Transform& parent, const std::vector<std::string>& options, Vec2 size,
                          Vec2 position, float fontSize, float itemHeight);

// A window over the screen: a dimmed backdrop that swallows the pointer ("name"), a
// rounded panel in it (child "Panel", returned) and a focus scope on the backdrop, so
// the keys stay in the window while it shows. `onCancel` of the scope is the window's
// back step.
Image& MakeWindow(std::string name, Transform& parent, Vec2 panelSize);

// Keeps a caption readable on a button whose colour the game changes: dark on a light
// button, pale on a dark one.
class CaptionContrast final : public Component {
 public:
  Ref<Image> background;
  Ref<Text> caption;
  void LateUpdate() override;
};
// Puts a CaptionContrast on `button` for its caption "Text".
void FollowButtonColour(Button& button);

// A rounded card on a window, drawn under its contents and taking no clicks.
Image& MakeCard(std::string name, Transform& parent, Vec2 size, Vec2 position);
