/*
 * Builds the widgets of the screens: each builder creates an object under its parent, places its
 * rectangle, adds what draws it and returns the component a caller goes on to set up. MakePanel is
 * the common base; the other builders start from it or nest it, then set shape and pointer
 * handling on the Image it returns. Child names matter beyond the build, since FollowButtonColour
 * finds a button's caption by the name "Text" and CaptionContrast then recolours it as the
 * background changes.
 */
#include "scenes/prefabs_ui.h"

GameObject& MakeCanvas(std::string name, int sortingOrder) {
  GameObject& go = CreateUiObject(std::move(name));
  Canvas& canvas = go.AddComponent<Canvas>();
  canvas.sortingOrder = sortingOrder;
  canvas.scaleMode = CanvasScaleMode::ScaleWithScreenSize;
  // Sizes and positions given to the builders below are in these reference units, not in window
  // pixels.
  canvas.referenceResolution = {1920, 1080};
  return go;
}

Image& MakePanel(std::string name, Transform& parent, Color color, Vec2 anchor, Vec2 size, Vec2 position) {
  GameObject& go = CreateUiObject(std::move(name), &parent);
  RectTransform& rt = *go.GetComponent<RectTransform>();
  // Only a size with both sides zero stretches, and then `anchor` and `position` are ignored;
  // {300, 0} is still placed as given.
  if (size.x == 0 && size.y == 0) {
    rt.Stretch();
    // A rectangle over the whole of its parent is a background (the look panel, a
    // window's dim layer, the vent's grille): on a canvas it covers the camera cut-out
    // too, while what it holds stays in the safe part.
    rt.ignoreSafeArea = true;
  } else {
    rt.Place(anchor, size, position);
  }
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
  Text& label = MakeLabel("Text", go.transform(), std::move(caption), 40, TextAnchor::MiddleCenter, {0.5f, 0.5f}, size);
  // Replaces the placement made from `size`, so the caption keeps to the button's rectangle, also
  // when the button itself was stretched by a zero size.
  label.GetComponent<RectTransform>()->Stretch();
  return button;
}

Slider& MakeBar(std::string name, Transform& parent, Vec2 anchor, Vec2 size, Vec2 position) {
  Image& back = MakePanel(std::move(name), parent, ui_look::kBarBack, anchor, size, position);
  back.shape = ImageShape::RoundedRectangle;
  // Half the height gives fully round ends: a bar 30 tall gets a radius of 15. The fill uses the
  // same radius so that its ends match.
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

Toggle& MakeToggle(std::string name, Transform& parent, std::string caption, Vec2 anchor, Vec2 size, Vec2 position) {
  GameObject& row = CreateUiObject(std::move(name), &parent);
  row.GetComponent<RectTransform>()->Place(anchor, size, position);
  // The whole row takes the pointer, as the caption belongs to the box.
  Image& hit = row.AddComponent<Image>();
  hit.color = Color::clear();
  const float box = size.y;
  // Anchored at the row's left edge, which is also each child's pivot.
  Image& frame = MakePanel("Box", row.transform(), ui_look::kSecondary, {0, 0.5f}, {box, box});
  frame.shape = ImageShape::RoundedRectangle;
  frame.cornerRadius = 12;
  frame.raycastTarget = false;
  Image& check = MakePanel("Check", frame.transform(), Color::clear());
  check.icon = IconKind::Check;
  check.iconColor = ui_look::kText;
  check.raycastTarget = false;
  // The box is as wide as the row is tall, followed by a gap of 24. In a 500 by 60 row the caption
  // starts at 84 and is 416 wide, ending at the row's right edge; a row must be wider than its
  // height plus 24 to leave the caption room.
  Text& label = MakeLabel("Text", row.transform(), std::move(caption), 38, TextAnchor::MiddleLeft, {0, 0.5f},
                          {size.x - box - 24, size.y}, {box + 24, 0});
  (void)label;
  Toggle& toggle = row.AddComponent<Toggle>();
  // The toggle gets the mark and not the frame, so the empty box stays visible while it is off.
  toggle.graphic = Ref<GameObject>(&check.gameObject());
  return toggle;
}

Image& MakeWindow(std::string name, Transform& parent, Vec2 panelSize) {
  Image& backdrop = MakePanel(std::move(name), parent, Color{0, 0, 0, 0.72f});
  backdrop.gameObject().AddComponent<FocusScope>();
  Image& panel = MakePanel("Panel", backdrop.transform(), ui_look::kPanel, {0.5f, 0.5f}, panelSize);
  panel.shape = ImageShape::RoundedRectangle;
  panel.cornerRadius = 28;
  // The caller fills the panel, but the window as a whole is its parent, the backdrop, which also
  // holds the focus scope.
  return panel;
}

// Compares the colours anew on each call, so code that recolours the button need not tell the
// caption.
void CaptionContrast::LateUpdate() {
  if (!background || !caption) return;
  const Color c = background->color;
  // The weights add up to 1, so black gives 0 and white 1; alpha is left out. kPrimary gives about
  // 0.24, below the threshold, and keeps the pale caption.
  const float luma = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
  const Color want = luma > 0.55f ? Color{0.07f, 0.07f, 0.08f, 1} : ui_look::kText;
  // Written only when it differs, so a steady button leaves its text untouched.
  if (!(caption->color == want)) caption->color = want;
}

// Call it once per button, after the caption exists: the child is looked up here only, and each
// call adds another component. Without a "Text" child the component stays idle.
void FollowButtonColour(Button& button) {
  CaptionContrast& c = button.gameObject().AddComponent<CaptionContrast>();
  c.background = Ref<Image>(button.GetComponent<Image>());
  if (Transform* t = button.transform().Find("Text")) c.caption = Ref<Text>(t->gameObject().GetComponent<Text>());
}

Image& MakeCard(std::string name, Transform& parent, Vec2 size, Vec2 position) {
  Image& card = MakePanel(std::move(name), parent, ui_look::kCard, {0.5f, 0.5f}, size, position);
  card.shape = ImageShape::RoundedRectangle;
  card.cornerRadius = 24;
  card.raycastTarget = false;
  return card;
}

Dropdown& MakeDropdownBox(std::string name, Transform& parent, const std::vector<std::string>& options, Vec2 size,
                          Vec2 position, float fontSize, float itemHeight) {
  Image& box = MakePanel(std::move(name), parent, ui_look::kSecondary, {0.5f, 0.5f}, size, position);
  box.shape = ImageShape::RoundedRectangle;
  box.cornerRadius = 12;
  Image& arrow = MakePanel("Arrow", box.transform(), Color::clear(), {1, 0.5f}, {44, 44}, {-14, 0});
  arrow.icon = IconKind::ArrowDown;
  arrow.iconColor = ui_look::kText;
  arrow.raycastTarget = false;
  // The empty size is only a placeholder; the anchors and offsets below tie the caption to the
  // box's width.
  Text& caption = MakeLabel("Label", box.transform(), "", fontSize, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {});
  RectTransform& rt = *caption.GetComponent<RectTransform>();
  rt.anchorMin = {0, 0};
  rt.anchorMax = {1, 1};
  // The arrow takes the strip from 58 to 14 units off the right edge, so ending at 70 leaves a gap
  // of 12. In a box 400 wide the caption runs from 20 to 330 and the arrow from 342 to 386.
  rt.SetOffsets({20, 0}, {-70, 0});
  Dropdown& dropdown = box.gameObject().AddComponent<Dropdown>();
  dropdown.captionText = Ref<Text>(&caption);
  dropdown.itemHeight = itemHeight;
  dropdown.AddOptions(options);
  return dropdown;
}
