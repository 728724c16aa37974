#include "scenes/prefabs_ui.h"

GameObject& MakeCanvas(std::string name, int sortingOrder) {
  GameObject& go = CreateUiObject(std::move(name));
  Canvas& canvas = go.AddComponent<Canvas>();
  canvas.sortingOrder = sortingOrder;
  canvas.scaleMode = CanvasScaleMode::ScaleWithScreenSize;
  canvas.referenceResolution = {1920, 1080};
  return go;
}

Image& MakePanel(std::string name, Transform& parent, Color color, Vec2 anchor, Vec2 size, Vec2 position) {
  GameObject& go = CreateUiObject(std::move(name), &parent);
  RectTransform& rt = *go.GetComponent<RectTransform>();
  if (size.x == 0 && size.y == 0) rt.Stretch();
  else rt.Place(anchor, size, position);
  Image& image = go.AddComponent<Image>();
  image.color = color;
  return image;
}

Text& MakeLabel(std::string name, Transform& parent, std::string text, float fontSize, TextAnchor alignment,
                Vec2 anchor, Vec2 size, Vec2 position) {
  GameObject& go = CreateUiObject(std::move(name), &parent);
  go.GetComponent<RectTransform>()->Place(anchor, size, position);
  Text& label = go.AddComponent<Text>();
  label.text = std::move(text);
  label.fontSize = fontSize;
  label.alignment = alignment;
  label.color = ui_look::kText;
  return label;
}

Button& MakeButton(std::string name, Transform& parent, std::string caption, Color color, Vec2 anchor, Vec2 size,
                   Vec2 position) {
  Image& background = MakePanel(std::move(name), parent, color, anchor, size, position);
  background.shape = ImageShape::RoundedRectangle;
  background.cornerRadius = 18;
  GameObject& go = background.gameObject();
  Button& button = go.AddComponent<Button>();
  Text& label = MakeLabel("Text", go.transform(), std::move(caption), 40, TextAnchor::MiddleCenter, {0.5f, 0.5f},
                          size);
  label.GetComponent<RectTransform>()->Stretch();
  return button;
}

Slider& MakeBar(std::string name, Transform& parent, Vec2 anchor, Vec2 size, Vec2 position) {
  Image& back = MakePanel(std::move(name), parent, ui_look::kBarBack, anchor, size, position);
  back.shape = ImageShape::RoundedRectangle;
  back.cornerRadius = size.y * 0.5f;
  back.raycastTarget = false;
  Image& fill = MakePanel("Fill", back.transform(), ui_look::kPrimary);
  fill.shape = ImageShape::RoundedRectangle;
  fill.cornerRadius = size.y * 0.5f;
  fill.raycastTarget = false;
  Slider& bar = back.gameObject().AddComponent<Slider>();
  bar.interactable = false;
  bar.fillRect = Ref<RectTransform>(fill.GetComponent<RectTransform>());
  return bar;
}
