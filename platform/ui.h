#pragma once
// The user interface: retained widgets that are components on scene objects under a
// Canvas, found by name or path like any other object and shown or hidden with
// SetActive. A widget on an inactive object neither draws nor takes input.
//
// Sizes are in canvas units (the canvas's reference resolution); screenRect() gives
// pixels with the origin at the bottom left, as Input reports the pointer. Objects that
// are children of a UI object need a RectTransform (CreateUiObject makes both).
//
// Pointer input reaches the topmost widget under the pointer that is a raycast target
// (draw order: canvases by sortingOrder, then children after their parents and in
// sibling order), and from there the nearest PointerHandler on it or above it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.h"
#include "platform/math.h"
#include "platform/ref.h"
#include "platform/render.h"  // TextAnchor
#include "platform/scene.h"

struct UiRect {
  float x = 0, y = 0, width = 0, height = 0;  // x, y: the lower-left corner

  Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
  bool operator==(const UiRect&) const = default;
};

// ---------------------------------------------------------------------------
// Layout

// Places its object inside its parent's rectangle. The anchors are fractions of the
// parent's rectangle; with both anchors at one point, `sizeDelta` is the size and
// `anchoredPosition` moves the pivot from the anchor point; with anchors apart,
// `sizeDelta` is added to the span between them (0 stretches exactly).
class RectTransform final : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{};
  Vec2 sizeDelta{100, 100};
  // A direct child of a canvas lays out in the canvas's safe rectangle (Canvas::safeRect:
  // clear of a camera cut-out and rounded corners); a full-bleed background (the look
  // panel, a menu's dim layer) sets this and lays out on the whole canvas. Deeper
  // objects follow their parent.
  bool ignoreSafeArea = false;

  // Offsets of the lower-left and upper-right corners from their anchors.
  Vec2 offsetMin() const;
  Vec2 offsetMax() const;
  void SetOffsets(Vec2 offsetMin, Vec2 offsetMax);
  // Fills the parent: anchors 0 and 1, no offsets.
  void Stretch();
  // Anchors and pivot at one point of the parent (0..1 each), with a fixed size.
  void Place(Vec2 anchor, Vec2 size, Vec2 position = {});

  // In canvas units, relative to the pivot: x, y is the lower-left corner.
  UiRect rect() const;
  // In screen pixels, origin bottom-left, as laid out by its canvas now.
  UiRect screenRect() const;
  // The canvas this object lays out under, or nullptr.
  class Canvas* canvas() const;
};

enum class CanvasScaleMode : uint8_t {
  ConstantPixelSize,    // one unit is `scaleFactor` pixels
  ScaleWithScreenSize,  // the reference resolution is fitted to the screen
};

// The root of a user interface. Covers the screen, or with `aspectRatio` set the
// largest centred box of that width/height ratio (a phone layout in a desktop window).
class Canvas final : public Component {
 public:
  int sortingOrder = 0;  // higher draws later, on top
  CanvasScaleMode scaleMode = CanvasScaleMode::ScaleWithScreenSize;
  Vec2 referenceResolution{1920, 1080};
  // 0 fits the width, 1 the height, in between a geometric blend of both.
  float matchWidthOrHeight = 0.5f;
  float scaleFactor = 1;  // ConstantPixelSize only
  float aspectRatio = 0;  // 0: the screen's own

  // Pixels per canvas unit and the covered area, for the current screen size. The
  // reference resolution is fitted to the safe rectangle, where the widgets go.
  float pixelsPerUnit() const;
  UiRect pixelRect() const;
  // The covered area less the screen's safe-area insets (SafeArea).
  UiRect safeRect() const;

  void OnEnable() override;
  void OnDisable() override;
};

// The part of the screen a player can see and touch: the screen less the display's
// insets for a camera cut-out, rounded corners or a gesture bar, in pixels from each
// edge. A phone's port sets them from the display; the desktop has none unless told
// (`--safe-area`). Process-wide, like the screen itself.
struct SafeAreaInsets {
  float left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const SafeAreaInsets&) const = default;
};

class SafeArea {
 public:
  static SafeAreaInsets insets();
  // Negative insets count as 0; insets that would leave less than half the screen on
  // either axis are scaled down to leave half (a wrong value must not hide the game).
  static void SetInsets(const SafeAreaInsets& insets);
  // In screen pixels, origin bottom-left.
  static UiRect rect();
};

// One opacity for everything below its object, and switches for input.
class CanvasGroup final : public Component {
 public:
  float alpha = 1;
  bool interactable = true;    // false: widgets below take no clicks
  bool blocksRaycasts = true;  // false: the pointer passes through everything below
};

// A component that decides whether a pointer at a screen position may hit its object.
class RaycastFilter {
 public:
  virtual ~RaycastFilter() = default;
  virtual bool IsRaycastLocationValid(Vec2 screenPosition) const = 0;
};

// ---------------------------------------------------------------------------
// Pointer events

struct PointerEventData {
  int pointerId = -1;  // touch finger id; -1 left mouse button
  Vec2 position;       // pixels, origin bottom-left
  Vec2 pressPosition;  // where it went down
  Vec2 delta;          // since the last event
  float scrollDelta = 0;
  GameObject* pressed = nullptr;  // the object the press went to (for this call only)
};

// Mix into a component to receive pointer events on its object (or from below it).
class PointerHandler {
 public:
  virtual ~PointerHandler() = default;
  virtual void OnPointerDown(PointerEventData& event) {}
  virtual void OnPointerUp(PointerEventData& event) {}
  // Up over the same object the press went to.
  virtual void OnPointerClick(PointerEventData& event) {}
  virtual void OnBeginDrag(PointerEventData& event) {}
  virtual void OnDrag(PointerEventData& event) {}
  virtual void OnEndDrag(PointerEventData& event) {}
  virtual void OnScroll(PointerEventData& event) {}
};

// ---------------------------------------------------------------------------
// Drawing

enum class IconKind : uint8_t {
  None,
  Cross,
  Check,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
  Play,
  Pause,
  Gear,
  Circle,
  Hand,
  Flashlight,
  Menu,
  Lock,
  Star
};

// What a graphic draws with; the UI's batcher implements it. Positions in pixels.
class UiPainter {
 public:
  virtual ~UiPainter() = default;
  virtual void FillRect(const UiRect& r, Color c, float cornerRadius = 0) = 0;
  virtual void StrokeRect(const UiRect& r, Color c, float thickness, float cornerRadius = 0) = 0;
  virtual void FillCircle(Vec2 center, float radius, Color c) = 0;
  virtual void Icon(const UiRect& r, IconKind icon, Color c) = 0;
  // `pixelSize` is the height of one line.
  virtual void DrawText(const UiRect& r, std::string_view utf8, float pixelSize, TextAnchor anchor, bool wrap,
                        float lineSpacing, Color c) = 0;
};

// Something visible with a colour. Hit-tested over its screen rectangle when
// `raycastTarget` is set.
class Graphic : public Component {
 public:
  Color color = Color::white();
  bool raycastTarget = true;

  RectTransform* rectTransform() const { return GetComponent<RectTransform>(); }
  UiRect screenRect() const;
  // The product of the CanvasGroup alphas above it.
  float inheritedAlpha() const;
  // `rect` is where it lies on the screen, `alpha` the inherited opacity and `scale`
  // pixels per canvas unit.
  virtual void Draw(UiPainter& painter, const UiRect& rect, float alpha, float scale) const = 0;
};

enum class ImageShape : uint8_t { Rectangle, RoundedRectangle, Circle, Outline };
enum class FillMethod : uint8_t { None, Horizontal, Vertical };

class Image : public Graphic {
 public:
  ImageShape shape = ImageShape::Rectangle;
  float cornerRadius = 16;         // canvas units, rounded shapes
  float outlineWidth = 4;          // canvas units, Outline
  IconKind icon = IconKind::None;  // drawn over the shape in `iconColor`
  Color iconColor = Color::white();
  FillMethod fillMethod = FillMethod::None;
  float fillAmount = 1;  // 0..1, with a fill method

  void Draw(UiPainter& painter, const UiRect& rect, float alpha, float scale) const override;
};

// UTF-8 text (Latin and Cyrillic) in DejaVu Sans. Does not take the pointer unless told.
class Text : public Graphic {
 public:
  Text() { raycastTarget = false; }
  std::string text;
  float fontSize = 32;  // canvas units per line
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool wrap = true;  // at the rectangle's width; otherwise lines run on
  float lineSpacing = 1;

  // Canvas units the text needs at its font size, wrapped at `maxWidth` (<= 0: no wrap).
  Vec2 PreferredSize(float maxWidth = 0) const;
  void Draw(UiPainter& painter, const UiRect& rect, float alpha, float scale) const override;
};

// ---------------------------------------------------------------------------
// Widgets

// Something the player can use. Not interactable (itself or a CanvasGroup above it),
// or on an inactive object, it ignores the pointer. Subclasses that override a pointer
// hook call the base first to keep the normal handling.
class Selectable : public Component, public PointerHandler {
 public:
  bool interactable = true;
  bool navigable = true;  // false: the keys pass it by (a hidden switch)

  // Its own flag, every CanvasGroup above it, enabled and active in the hierarchy.
  bool IsInteractable() const;
  bool isPressed() const { return pressed_; }

  void OnPointerDown(PointerEventData& event) override;
  void OnPointerUp(PointerEventData& event) override;

 private:
  bool pressed_ = false;
};

class Button : public Selectable {
 public:
  Event<> onClick;

  void OnPointerClick(PointerEventData& event) override;
  // As a click, when interactable.
  void Press();
};

class Toggle : public Selectable {
 public:
  Event<bool> onValueChanged;
  Ref<GameObject> graphic;  // the checkmark, active while on

  bool isOn() const { return isOn_; }
  void SetIsOn(bool on);  // notifies when it changes
  void SetIsOnWithoutNotify(bool on);
  void OnPointerClick(PointerEventData& event) override;
  void Start() override;

 private:
  void Apply();
  bool isOn_ = false;
};

class Slider : public Selectable {
 public:
  Event<float> onValueChanged;
  float minValue = 0;
  float maxValue = 1;
  bool wholeNumbers = false;
  Ref<RectTransform> fillRect;    // stretched from the left to the value
  Ref<RectTransform> handleRect;  // placed at the value

  float value() const { return value_; }
  void SetValue(float v);  // clamped (and rounded); notifies when it changes
  void SetValueWithoutNotify(float v);
  float normalizedValue() const;
  void SetNormalizedValue(float t);
  void SetMaxValue(float v);  // keeps the value inside
  void SetMinValue(float v);

  void Start() override;
  void OnPointerDown(PointerEventData& event) override;
  void OnDrag(PointerEventData& event) override;

 private:
  void SetFromPointer(Vec2 position);
  float Clamp(float v) const;
  void Apply();
  float value_ = 0;
};

class Dropdown : public Selectable {
 public:
  struct OptionData {
    std::string text;
  };
  Event<int> onValueChanged;
  std::vector<OptionData> options;
  Ref<Text> captionText;  // shows the chosen option
  float itemHeight = 56;  // canvas units per row of the open list

  int value() const { return value_; }
  void SetValue(int index);  // clamped to the options; notifies when it changes
  void SetValueWithoutNotify(int index);
  void AddOptions(const std::vector<std::string>& texts);
  void ClearOptions();
  void RefreshShownValue();

  // The open list of options, drawn over everything and taking the next click.
  bool expanded() const { return expanded_; }
  void Show();
  void Hide();
  // Where row `index` of the open list lies on the screen.
  UiRect ItemRect(int index) const;

  void Start() override;
  void OnDisable() override;
  void OnPointerClick(PointerEventData& event) override;

 private:
  int value_ = 0;
  bool expanded_ = false;
};

// One line of text entry. Typed characters come from the window's text input (or
// UiInput::InjectText) while the field is focused; Backspace, Delete, the arrows and
// Return edit and end editing.
class InputField : public Selectable {
 public:
  // Called for each typed character with the text it goes into and the caret index (in
  // characters); over a selection that is the text without the selection. The returned
  // character is inserted, the null character refuses it (the selection then stays).
  using Validator = std::function<char32_t(const std::string& text, int index, char32_t addedChar)>;

  Event<const std::string&> onValueChanged;
  Event<const std::string&> onEndEdit;
  Validator onValidateInput;
  int characterLimit = 0;  // 0: none
  Ref<Text> textComponent;
  Ref<Text> placeholder;  // shown while the text is empty

  const std::string& text() const { return text_; }
  void SetText(std::string value);  // notifies when it changes
  void SetTextWithoutNotify(std::string value);

  bool isFocused() const { return focused_; }
  void ActivateInputField();
  void DeactivateInputField();
  // Caret and selection, in characters; the selection runs between anchor and caret.
  int caretPosition() const { return caret_; }
  int selectionAnchor() const { return anchor_; }
  void SetCaret(int position, bool extendSelection = false);
  void SelectAll();
  std::string selectedText() const;

  // Editing as typing does: validated character by character.
  void Type(std::string_view utf8);
  void Backspace();
  void DeleteForward();

  void Start() override;
  void OnDisable() override;
  void OnPointerClick(PointerEventData& event) override;

 private:
  void Refresh();
  bool EraseSelection();
  std::string text_;
  bool focused_ = false;
  int caret_ = 0;
  int anchor_ = 0;
};

// A view on taller (or wider) content that scrolls with the wheel and by dragging;
// what lies outside the view is clipped.
class ScrollRect : public Component, public PointerHandler {
 public:
  Ref<RectTransform> content;
  bool vertical = true;
  bool horizontal = false;
  float scrollSensitivity = 40;  // canvas units per wheel step
  Event<Vec2> onValueChanged;

  // (0, 0) is the lower-left end of the content, (1, 1) the upper-right.
  Vec2 normalizedPosition() const;
  void SetNormalizedPosition(Vec2 p);
  float verticalNormalizedPosition() const { return normalizedPosition().y; }
  void SetVerticalNormalizedPosition(float y);

  void OnBeginDrag(PointerEventData& event) override;
  void OnDrag(PointerEventData& event) override;
  void OnScroll(PointerEventData& event) override;

 private:
  void MoveContent(Vec2 deltaUnits);
};

// The on-screen movement stick, fixed in place. Its first child is the knob. The
// desktop's keys and gamepad (Controls::moveAxis) count as the stick when no finger
// holds it.
class Joystick : public Component, public PointerHandler {
 public:
  float handleRange = 1;  // how far the knob travels, in radii of the stick
  float deadZone = 0;     // inputs shorter than this read as zero
  bool desktopControls = true;

  float Horizontal() const { return Direction().x; }
  float Vertical() const { return Direction().y; }
  Vec2 Direction() const;
  bool isHeld() const { return pointerId_ != kNoPointer; }
  // Drops the finger and zeroes the input; the knob goes back to the centre.
  void ResetInput();

  void OnPointerDown(PointerEventData& event) override;
  void OnDrag(PointerEventData& event) override;
  void OnPointerUp(PointerEventData& event) override;
  void OnDisable() override;

 private:
  static constexpr int kNoPointer = -1000;
  void Follow(Vec2 position);
  void PlaceKnob(Vec2 offsetUnits);
  Vec2 input_{};
  int pointerId_ = kNoPointer;
};

class FixedJoystick final : public Joystick {};

// ---------------------------------------------------------------------------
// The event system's side doors: text typed from outside the window, the object under
// a screen position, and the focused field.

class UiInput {
 public:
  // Typed as if on the keyboard into the focused field, at the next frame.
  static void InjectText(std::string_view utf8);
  // The topmost raycast target at a screen position that takes the pointer, or nullptr.
  static GameObject* Raycast(Vec2 screenPosition);
  static InputField* focusedField();
  // Lays out every canvas for the current screen size now (normally once per frame).
  static void UpdateLayout();
};

// ---------------------------------------------------------------------------
// Keyboard and gamepad focus. The arrows, the gamepad's d-pad and Tab move the focus
// between the widgets of the top focus scope (the last FocusScope drawn, or every
// widget when there is none); Return and the gamepad's A use the focused widget as a
// click would; Escape (and what is bound to the back button) calls the top scope's
// onCancel. The focused widget is drawn with a ring once the keys have been used; a
// pointer press moves the focus to what it pressed and hides the ring.

// Marks a window: while it is the top scope only its widgets take the focus.
class FocusScope final : public Component {
 public:
  Event<> onCancel;               // Escape / back while this is the top scope
  Ref<Selectable> firstSelected;  // where the focus lands when the scope comes on top
  Ref<Selectable> lastSelected;   // kept by the event system, so closing a window on
                                  // top of this one gives the focus back
};

enum class MoveDirection : uint8_t { Left, Right, Up, Down };

class UiFocus {
 public:
  static Selectable* current();
  // Focus on `s` (null clears); `showRing` as if the keys had put it there.
  static void Set(Selectable* s, bool showRing = false);
  static bool ringVisible();
  // The top scope now (null: the whole UI), after laying out.
  static FocusScope* topScope();
  // As the keys do, for tests and scripts.
  static void Move(MoveDirection direction);
  static void Next(bool backwards = false);
  static void Submit();
  // False when there was no top scope with a handler to call.
  static bool Cancel();
};

// A new object with a RectTransform, as a child of `parent` when given.
GameObject& CreateUiObject(std::string name, Transform* parent = nullptr);
