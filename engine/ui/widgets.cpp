// Button, Toggle, Slider, Dropdown, InputField, ScrollRect and the movement stick.

#include <algorithm>
#include <cmath>

#include "engine/ui/ui_batch.h"
#include "engine/ui/ui_font.h"
#include "engine/ui/ui_layout.h"
#include "engine/ui/ui_system.h"
#include "platform/controls.h"

namespace {

// Pixels per canvas unit. Screen rectangles and pointer positions are in pixels, anchoredPosition
// and sizes such as itemHeight are in canvas units, so callers multiply to reach pixels and divide
// to get back. A widget with no root canvas counts as scale 1.
float ScaleOf(const Component& c) {
  const Canvas* root = ui::RootCanvasOf(c.transform());
  return root ? root->pixelsPerUnit() : 1;
}

}  // namespace

// ---------------------------------------------------------------------------

bool Selectable::IsInteractable() const {
  if (!interactable || !isActiveAndEnabled()) return false;
  // The walk starts at the widget's own object and goes up to the root, so one CanvasGroup that is
  // not interactable turns off everything beneath it.
  for (const Transform* t = &transform(); t; t = t->parent())
    if (const auto* g = t->gameObject().GetComponent<CanvasGroup>(); g && !g->interactable) return false;
  return true;
}

void Selectable::OnPointerDown(PointerEventData&) { pressed_ = IsInteractable(); }
void Selectable::OnPointerUp(PointerEventData&) { pressed_ = false; }

void Button::OnPointerClick(PointerEventData&) { Press(); }

// The check sits here and not in OnPointerClick, so code that calls Press directly obeys it too.
void Button::Press() {
  if (IsInteractable()) onClick.Invoke();
}

// ---------------------------------------------------------------------------

void Toggle::SetIsOn(bool on) {
  // An unchanged value raises no event, so a listener that writes the same value back does not
  // loop. Otherwise the state and the graphic are updated before listeners run.
  if (on == isOn_) return;
  isOn_ = on;
  Apply();
  onValueChanged.Invoke(on);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
  // There is no early return here: the graphic is brought in line even when the value stays the
  // same.
  isOn_ = on;
  Apply();
}

void Toggle::OnPointerClick(PointerEventData&) {
  if (IsInteractable()) SetIsOn(!isOn_);
}

void Toggle::Start() { Apply(); }

void Toggle::Apply() {
  if (GameObject* g = graphic.get(); g && g->activeSelf() != isOn_) g->SetActive(isOn_);
}

// ---------------------------------------------------------------------------

float Slider::Clamp(float v) const {
  // std::clamp needs its low bound first, so limits given in reverse are put in order.
  const float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  v = std::clamp(v, lo, hi);
  return wholeNumbers ? std::round(v) : v;
}

void Slider::SetValue(float v) {
  v = Clamp(v);
  // The comparison comes after clamping: a slider already at its maximum of 10 and told 12 raises
  // no event.
  if (v == value_) return;
  value_ = v;
  Apply();
  onValueChanged.Invoke(v);
}

void Slider::SetValueWithoutNotify(float v) {
  value_ = Clamp(v);
  Apply();
}

float Slider::normalizedValue() const {
  // Equal limits would divide by zero. Reversed limits work, since both signs flip: from 10 to 0,
  // the value 7.5 gives -2.5 / -10 = 0.25.
  if (maxValue == minValue) return 0;
  return std::clamp((value_ - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float t) { SetValue(minValue + (maxValue - minValue) * std::clamp(t, 0.0f, 1.0f)); }

void Slider::SetMaxValue(float v) {
  maxValue = v;
  SetValue(value_);
  // SetValue returns early when the value survives the new limit, yet its place on the track
  // moves: 5 is at 0.5 of 0..10 but at 0.25 of 0..20. This call redraws it; SetMinValue needs the
  // same.
  Apply();
}

void Slider::SetMinValue(float v) {
  minValue = v;
  SetValue(value_);
  Apply();
}

void Slider::Start() {
  value_ = Clamp(value_);
  Apply();
}

void Slider::Apply() {
  const float t = normalizedValue();
  // The fill is stretched by its anchors from the left end to t, while the handle has both anchors
  // at t and so sits at that point. Either reference may be null.
  if (RectTransform* f = fillRect.get()) {
    f->anchorMin.x = 0;
    f->anchorMax.x = t;
  }
  if (RectTransform* h = handleRect.get()) h->anchorMin.x = h->anchorMax.x = t;
}

void Slider::SetFromPointer(Vec2 p) {
  if (!IsInteractable()) return;
  const UiRect r = ui::ScreenRectOf(transform());
  if (r.width <= 0) return;
  // With the left edge at 100 and a width of 200, a pointer at 150 gives 0.25. Positions past the
  // ends are clamped by SetNormalizedValue, so a drag outside the slider holds at the limit.
  SetNormalizedValue((p.x - r.x) / r.width);
}

void Slider::OnPointerDown(PointerEventData& e) {
  // This override replaces the base handler, so it must call it to keep pressed_ right.
  Selectable::OnPointerDown(e);
  SetFromPointer(e.position);
}

void Slider::OnDrag(PointerEventData& e) { SetFromPointer(e.position); }

// ---------------------------------------------------------------------------

void Dropdown::SetValue(int index) {
  const int n = static_cast<int>(options.size());
  // An empty list is handled apart because clamping to 0..-1 is not valid.
  index = n == 0 ? 0 : std::clamp(index, 0, n - 1);
  if (index == value_) return;
  value_ = index;
  RefreshShownValue();
  onValueChanged.Invoke(index);
}

void Dropdown::SetValueWithoutNotify(int index) {
  const int n = static_cast<int>(options.size());
  value_ = n == 0 ? 0 : std::clamp(index, 0, n - 1);
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (const auto& t : texts) options.push_back({t});
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  options.clear();
  // The choice goes back to 0 without onValueChanged.
  value_ = 0;
  RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
  if (Text* t = captionText.get())
    t->text = value_ >= 0 && value_ < static_cast<int>(options.size()) ? options[value_].text : std::string();
}

void Dropdown::Show() {
  if (!IsInteractable() || options.empty()) return;
  // One list is open at a time. The other one hides first and clears the shared pointer before
  // this one takes it.
  if (Dropdown* other = ui::state::OpenDropdown(); other && other != this) other->Hide();
  expanded_ = true;
  ui::state::SetOpenDropdown(this);
}

void Dropdown::Hide() {
  expanded_ = false;
  // Hide also runs from OnDisable for dropdowns that are not open, so the shared pointer is
  // cleared only when it is this one.
  if (ui::state::OpenDropdown() == this) ui::state::SetOpenDropdown(nullptr);
}

// The y axis points up and r.y is the bottom edge. With r.y = 100, three items and h = 20, the
// list fits below: item 0 is at y = 80 and item 2 at 40.
UiRect Dropdown::ItemRect(int index) const {
  const UiRect r = ui::ScreenRectOf(transform());
  const float h = itemHeight * ScaleOf(*this);
  const int n = static_cast<int>(options.size());
  // Below the box, or above it when the list would leave the screen.
  if (r.y - h * n >= 0) return {r.x, r.y - h * (index + 1), r.width, h};
  // Above the box the order still reads from the top down: with yMax = 60, h = 20 and three items,
  // item 0 is at 100 and item 2 at 60, touching the box.
  return {r.x, r.yMax() + h * (n - 1 - index), r.width, h};
}

void Dropdown::Start() { RefreshShownValue(); }
void Dropdown::OnDisable() { Hide(); }

void Dropdown::OnPointerClick(PointerEventData&) {
  if (!IsInteractable()) return;
  if (expanded_) Hide();
  else Show();
}

// ---------------------------------------------------------------------------

void InputField::SetText(std::string value) {
  // The limit counts characters, while resize takes bytes; Utf8Offset converts, so the cut never
  // splits a character. A limit of 0 or less means none.
  if (characterLimit > 0 && ui::Utf8Length(value) > characterLimit) value.resize(ui::Utf8Offset(value, characterLimit));
  if (value == text_) return;
  text_ = std::move(value);
  SetCaret(std::min(caret_, ui::Utf8Length(text_)));
  Refresh();
  onValueChanged.Invoke(text_);
}

void InputField::SetTextWithoutNotify(std::string value) {
  if (characterLimit > 0 && ui::Utf8Length(value) > characterLimit) value.resize(ui::Utf8Offset(value, characterLimit));
  text_ = std::move(value);
  SetCaret(std::min(caret_, ui::Utf8Length(text_)));
  Refresh();
}

void InputField::ActivateInputField() {
  if (!IsInteractable()) return;
  // The field losing focus finishes first, so its onEndEdit is raised before this one becomes the
  // focused field.
  if (InputField* other = ui::state::Focused(); other && other != this) other->DeactivateInputField();
  focused_ = true;
  ui::state::SetFocused(this);
  SetCaret(ui::Utf8Length(text_));
}

void InputField::DeactivateInputField() {
  // Keeps onEndEdit to one call per activation, since OnDisable calls this whether or not the
  // field has focus.
  if (!focused_) return;
  focused_ = false;
  if (ui::state::Focused() == this) ui::state::SetFocused(nullptr);
  anchor_ = caret_;
  onEndEdit.Invoke(text_);
}

// caret_ and anchor_ are the two ends of the selection, counted in characters, not bytes. Equal
// ends mean nothing is selected; either may come first.
void InputField::SetCaret(int position, bool extendSelection) {
  caret_ = std::clamp(position, 0, ui::Utf8Length(text_));
  if (!extendSelection) anchor_ = caret_;
}

void InputField::SelectAll() {
  anchor_ = 0;
  caret_ = ui::Utf8Length(text_);
}

std::string InputField::selectedText() const {
  const int a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  const size_t from = ui::Utf8Offset(text_, a), to = ui::Utf8Offset(text_, b);
  return text_.substr(from, to - from);
}

bool InputField::EraseSelection() {
  // False tells the caller that nothing was selected, so Backspace and DeleteForward go on to
  // remove a single character.
  if (anchor_ == caret_) return false;
  const int a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
  const size_t from = ui::Utf8Offset(text_, a), to = ui::Utf8Offset(text_, b);
  text_.erase(from, to - from);
  caret_ = anchor_ = a;
  return true;
}

void InputField::Type(std::string_view utf8) {
  if (!IsInteractable()) return;
  bool changed = false;
  // DecodeUtf8 moves i forward, which is why the loop has no step of its own.
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = ui::DecodeUtf8(utf8, i);
    if (c < 0x20 || c == 0x7F) continue;  // control characters are keys, not text
    if (onValidateInput) {
      // Typing over a selection replaces it: the validator judges the text the character
      // goes into, so a field at its limit can still take a replacement. The selection
      // stays until the character is taken.
      const int at = std::min(anchor_, caret_);
      if (anchor_ == caret_) {
        c = onValidateInput(text_, at, c);
      } else {
        std::string remaining = text_;
        const size_t from = ui::Utf8Offset(text_, at), to = ui::Utf8Offset(text_, std::max(anchor_, caret_));
        remaining.erase(from, to - from);
        c = onValidateInput(remaining, at, c);
      }
      // The validator may swap the character for another, or return 0 to refuse it; a refusal
      // leaves the text and the selection alone.
      if (c == 0) continue;
    }
    // Read before EraseSelection collapses the selection. In a full field of 5 with 2 selected,
    // the first typed character replaces them and leaves 4, the second fits, and the third stops
    // the loop.
    const bool replacing = anchor_ != caret_;
    if (characterLimit > 0 && !replacing && ui::Utf8Length(text_) >= characterLimit) break;
    changed = EraseSelection() || changed;
    std::string bytes;
    ui::AppendUtf8(bytes, c);
    text_.insert(ui::Utf8Offset(text_, caret_), bytes);
    caret_ = anchor_ = caret_ + 1;
    changed = true;
  }
  // However many characters were taken, listeners hear of them in one event.
  if (!changed) return;
  Refresh();
  onValueChanged.Invoke(text_);
}

void InputField::Backspace() {
  if (!IsInteractable()) return;
  if (!EraseSelection()) {
    if (caret_ == 0) return;
    // Both offsets are looked up so that all bytes of the character go together.
    const size_t from = ui::Utf8Offset(text_, caret_ - 1), to = ui::Utf8Offset(text_, caret_);
    text_.erase(from, to - from);
    caret_ = anchor_ = caret_ - 1;
  }
  Refresh();
  onValueChanged.Invoke(text_);
}

void InputField::DeleteForward() {
  if (!IsInteractable()) return;
  if (!EraseSelection()) {
    if (caret_ >= ui::Utf8Length(text_)) return;
    const size_t from = ui::Utf8Offset(text_, caret_), to = ui::Utf8Offset(text_, caret_ + 1);
    text_.erase(from, to - from);
  }
  Refresh();
  onValueChanged.Invoke(text_);
}

void InputField::Start() { Refresh(); }
void InputField::OnDisable() { DeactivateInputField(); }

void InputField::OnPointerClick(PointerEventData& e) {
  if (!IsInteractable()) return;
  // Activation puts the caret at the end, so it has to come before the click places it.
  ActivateInputField();
  // The caret goes to the character boundary nearest the click.
  if (Text* t = textComponent.get()) {
    const UiRect r = t->screenRect();
    const float px = t->fontSize * ScaleOf(*this);
    const int n = ui::Utf8Length(text_);
    int best = n;
    float bestDistance = 1e30f;
    // Text of n characters has n + 1 boundaries, hence i <= n. On a tie the earlier boundary wins.
    for (int i = 0; i <= n; ++i) {
      const float d = std::fabs(ui::UiBatch::CaretX(r, text_, px, t->alignment, i) - e.position.x);
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    SetCaret(best);
  }
}

void InputField::Refresh() {
  if (Text* t = textComponent.get()) t->text = text_;
  // The placeholder shows exactly while the text is empty; SetActive is called only when that
  // changes.
  if (Text* p = placeholder.get(); p && p->gameObject().activeSelf() != text_.empty())
    p->gameObject().SetActive(text_.empty());
}

// ---------------------------------------------------------------------------

Vec2 ScrollRect::normalizedPosition() const {
  const RectTransform* c = content.get();
  if (!c) return {};
  const UiRect view = ui::ScreenRectOf(transform()), r = c->screenRect();
  const float sx = r.width - view.width, sy = r.height - view.height;
  // 0 means the left or bottom edges line up, 1 the right or top ones. A view at x = 100, 200
  // wide, over content at -100, 600 wide, gives (100 + 100) / 400 = 0.5. Content no larger than
  // the view gives 0.
  return {sx > 0 ? std::clamp((view.x - r.x) / sx, 0.0f, 1.0f) : 0.0f,
          sy > 0 ? std::clamp((view.y - r.y) / sy, 0.0f, 1.0f) : 0.0f};
}

void ScrollRect::SetNormalizedPosition(Vec2 p) {
  RectTransform* c = content.get();
  if (!c) return;
  const UiRect view = ui::ScreenRectOf(transform()), r = c->screenRect();
  const float scale = ScaleOf(*this);
  const Vec2 before = normalizedPosition();
  p = {std::clamp(p.x, 0.0f, 1.0f), std::clamp(p.y, 0.0f, 1.0f)};
  // Finds where the content's edge should be and moves by the difference. In that example p.x =
  // 0.25 wants the edge at 0, so it moves 100 pixels, or 50 units at scale 2.
  if (horizontal) c->anchoredPosition.x += ((view.x - p.x * std::max(0.0f, r.width - view.width)) - r.x) / scale;
  if (vertical) c->anchoredPosition.y += ((view.y - p.y * std::max(0.0f, r.height - view.height)) - r.y) / scale;
  const Vec2 after = normalizedPosition();
  // Compares measured positions, so a request that moves nothing raises no event.
  if (!(after == before)) onValueChanged.Invoke(after);
}

void ScrollRect::SetVerticalNormalizedPosition(float y) { SetNormalizedPosition({normalizedPosition().x, y}); }

void ScrollRect::MoveContent(Vec2 deltaUnits) {
  RectTransform* c = content.get();
  if (!c) return;
  const Vec2 before = normalizedPosition();
  if (horizontal) c->anchoredPosition.x += deltaUnits.x;
  if (vertical) c->anchoredPosition.y += deltaUnits.y;
  // No overscroll: put the content back inside its range.
  const UiRect view = ui::ScreenRectOf(transform()), r = c->screenRect();
  const float scale = ScaleOf(*this);
  if (horizontal) {
    // The content's left edge may lie between lo and view.x. With the view at 100, 200 wide, and
    // content 600 wide, lo is -300; an edge dragged to 130 is pulled back by 30 pixels.
    const float lo = view.x - std::max(0.0f, r.width - view.width);
    c->anchoredPosition.x += (std::clamp(r.x, lo, view.x) - r.x) / scale;
  }
  if (vertical) {
    const float lo = view.y - std::max(0.0f, r.height - view.height);
    // Content shorter than the view stays at its top.
    const float hi = r.height < view.height ? view.yMax() - r.height : view.y;
    c->anchoredPosition.y += (std::clamp(r.y, std::min(lo, hi), std::max(lo, hi)) - r.y) / scale;
  }
  const Vec2 after = normalizedPosition();
  if (!(after == before)) onValueChanged.Invoke(after);
}

void ScrollRect::OnBeginDrag(PointerEventData&) {}

// Dividing by the scale keeps the content under the pointer at any canvas scale.
void ScrollRect::OnDrag(PointerEventData& e) { MoveContent(e.delta / ScaleOf(*this)); }

// The same step is passed for both axes; MoveContent uses it only on those that are enabled.
void ScrollRect::OnScroll(PointerEventData& e) {
  // The wheel turned up shows what lies above.
  MoveContent({-e.scrollDelta * scrollSensitivity, -e.scrollDelta * scrollSensitivity});
}

// ---------------------------------------------------------------------------

Vec2 Joystick::Direction() const {
  // A held stick takes precedence over the desktop controls. The dead zone tests the length of the
  // vector, and anything beyond it is returned without rescaling.
  Vec2 v = isHeld() ? input_ : (desktopControls ? Controls::moveAxis() : Vec2{});
  if (v.magnitude() < deadZone) return {};
  return v;
}

void Joystick::ResetInput() {
  input_ = {};
  pointerId_ = kNoPointer;
  PlaceKnob({});
}

void Joystick::Follow(Vec2 p) {
  const UiRect r = ui::ScreenRectOf(transform());
  const float radius = std::min(r.width, r.height) * 0.5f;
  if (radius <= 0) return;
  Vec2 v = (p - r.center()) / radius;
  // Limits the input to the unit circle: with radius 50, a pointer 100 pixels right of the centre
  // gives (2, 0), which becomes (1, 0).
  if (v.magnitude() > 1) v = v.normalized();
  input_ = v;
  // handleRange scales only the knob's travel, not the input. The offset is turned from pixels
  // into canvas units.
  PlaceKnob(v * (radius * handleRange / ScaleOf(*this)));
}

void Joystick::PlaceKnob(Vec2 offset) {
  // The knob is taken to be the first child; a stick without children still gives input.
  if (transform().childCount() == 0) return;
  if (auto* knob = transform().GetChild(0).gameObject().GetComponent<RectTransform>()) knob->anchoredPosition = offset;
}

void Joystick::OnPointerDown(PointerEventData& e) {
  // The latest press owns the stick. Drags and releases of other pointers are ignored, so lifting
  // another finger does not centre it.
  pointerId_ = e.pointerId;
  Follow(e.position);
}

void Joystick::OnDrag(PointerEventData& e) {
  if (e.pointerId == pointerId_) Follow(e.position);
}

void Joystick::OnPointerUp(PointerEventData& e) {
  if (e.pointerId == pointerId_) ResetInput();
}

// A stick disabled while held would otherwise keep its last direction and its pointer.
void Joystick::OnDisable() { ResetInput(); }
