/*
 * Lays out the canvases, routes mouse, touch, keys and gamepad to the widgets, and paints the UI
 * over the finished frame. One tree walk serves both jobs: BeginFrame runs it without a batch to
 * fill shared lists of graphics, focusable widgets and scopes, which hit tests and focus moves
 * then read, and the overlay back-end runs it again with a batch before the frame ends. The lists
 * hold bare pointers into the scene, so they must be rebuilt before use once objects may have
 * gone. The focus, the open list and pending text live beside them and last from frame to frame.
 */
#include "engine/ui/ui_system.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <typeinfo>

#include "engine/input/controls_system.h"
#include "engine/runtime/engine.h"
#include "engine/ui/ui_layout.h"
#include "platform/controls.h"
#include "platform/input.h"
#include "platform/render.h"

namespace ui {
namespace {

struct Entry {
  Graphic* graphic = nullptr;
  // Kept apart from the clip because a graphic is drawn at its full rectangle and merely cut by
  // the clip; a hit has to lie in both.
  UiRect rect;
  UiRect clip;
  bool raycast = false;
};

// A widget that can take the focus, as laid out last, with the scope it belongs to.
struct FocusEntry {
  Selectable* selectable = nullptr;
  // Already cut by the clip, so a widget scrolled right out of its view has no width or height and
  // Focusable turns it down.
  UiRect rect;
  FocusScope* scope = nullptr;
};

struct Shared {
  std::vector<Canvas*> canvases;  // registration order
  std::vector<Canvas*> sorted;
  std::vector<Entry> entries;          // last layout, in draw order
  std::vector<FocusEntry> focusables;  // last layout, in draw order
  std::vector<FocusScope*> scopes;     // last layout, in draw order: the last is on top
  Ref<Selectable> focus;
  Ref<FocusScope> focusScope;  // the scope the focus was in at the last check
  bool focusInRoot = false;    // ... or none
  Ref<Selectable> rootLast;    // where the focus was outside every scope
  // Set by the navigation keys and cleared by a pointer press. The focus can be set while this is
  // false: the keys then start from there.
  bool ringVisible = false;
  Ref<InputField> focused;
  Ref<Dropdown> openDropdown;
  // The row of the open list the keys are on; -1: the keys have not moved in it. The
  // choice is made with Return, so going past options does not apply each of them.
  int listRow = -1;
  // UTF-8 collected from SDL or InjectText until Keys hands it to the focused field.
  std::string pendingText;
  UiSystem* system = nullptr;
};

// Built at first use, so a canvas can register before a UiSystem exists.
Shared& S() {
  static Shared s;
  return s;
}

UiRect Intersect(const UiRect& a, const UiRect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Starts at the parent: the canvas being asked about does not count as its own ancestor.
bool HasCanvasAbove(const Transform& t) {
  for (const Transform* p = t.parent(); p; p = p->parent())
    if (p->gameObject().GetComponent<Canvas>()) return true;
  return false;
}

// In play the pointer turns the view and the arrows walk: the keys leave the widgets
// alone, and no ring shows on the match's buttons.
bool KeysOnWidgets() { return !Controls::lookCaptured() && Cursor::lockState() != CursorLockMode::Locked; }

struct Walker {
  // Null means layout alone: the lists are filled but nothing is painted or counted.
  UiBatch* batch = nullptr;
  InputField* focused = nullptr;
  const GameObject* ringOn = nullptr;  // the focused widget's object, while the ring shows
  const Canvas* canvas = nullptr;      // the root canvas being walked
  int graphics = 0;

  // Alpha, blocking, clip and scope are passed by value, so what one object changes reaches its
  // own subtree and leaves its siblings alone.
  void Walk(Transform& t, const UiRect& parentRect, float scale, float alpha, bool blocks, const UiRect& clip,
            bool root, FocusScope* scope) {
    GameObject& go = t.gameObject();
    if (!go.activeSelf()) return;
    RectTransform* rt = nullptr;
    Selectable* selectable = nullptr;
    float ownAlpha = 1;  // a widget that cannot be used shows it by fading its own graphic
    // A first pass gathers what applies to the whole object, as components may stand in any order:
    // a CanvasGroup listed after an Image must still fade it.
    for (const auto& c : go.components()) {
      if (!selectable && c->enabled())
        if (auto* s = dynamic_cast<Selectable*>(c.get())) {
          selectable = s;
          // Kept out of `alpha`, which the children inherit. A disabled button fades its own
          // background while a label on a child object keeps its strength.
          if (batch && !s->IsInteractable()) ownAlpha = 0.5f;
        }
      if (typeid(*c) == typeid(FocusScope)) {
        if (c->enabled()) {
          scope = static_cast<FocusScope*>(c.get());
          S().scopes.push_back(scope);
        }
      } else if (typeid(*c) == typeid(RectTransform)) {
        rt = static_cast<RectTransform*>(c.get());
      } else if (typeid(*c) == typeid(CanvasGroup)) {
        const auto* g = static_cast<const CanvasGroup*>(c.get());
        // Groups multiply on the way down: 0.5 inside 0.5 leaves 0.25.
        alpha *= std::clamp(g->alpha, 0.0f, 1.0f);
        blocks = blocks && g->blocksRaycasts;
      }
    }
    UiRect rect = parentRect;
    if (!root && rt) rect = LayoutChild(*rt, parentRect, scale);
    // Added before the children are walked, so the list runs parent first in draw order, which is
    // also the order Tab follows.
    if (selectable) S().focusables.push_back({selectable, Intersect(rect, clip), scope});
    UiRect childClip = clip;
    for (const auto& c : go.components()) {
      Component* comp = c.get();
      if (auto* g = dynamic_cast<Graphic*>(comp)) {
        if (!g->enabled()) continue;
        // Recorded even at zero alpha, so a fully transparent graphic can still catch the pointer.
        // One non-blocking group above is enough to rule the hit out.
        S().entries.push_back({g, rect, clip, blocks && g->raycastTarget});
        if (batch && alpha > 0) {
          batch->SetClip(clip);
          g->Draw(*batch, rect, alpha * ownAlpha, scale);
          ++graphics;
        }
      } else if (comp->enabled() && dynamic_cast<ScrollRect*>(comp)) {
        // The view clips its children but not its own graphics, which were given the outer clip.
        // Nested views cut each other down.
        childClip = Intersect(clip, rect);
      }
    }
    // The safe area decides only at the canvas and at its full-bleed children.
    const bool atTop = root || t.parent() == &canvas->transform();
    const UiRect content = atTop ? ContentRect(t, rect, *canvas) : rect;
    for (int i = 0; i < t.childCount(); ++i) {
      Transform& child = t.GetChild(i);
      // A full-bleed child gets the canvas's whole rectangle while its siblings get the safe part;
      // its own children are brought back to the safe part by ContentRect when the walk reaches
      // it.
      const UiRect parent = root && BleedsUnder(child, *canvas) ? rect : content;
      Walk(child, parent, scale, alpha, blocks, childClip, false, scope);
    }
    // Caret and ring come after the children so that they lie over the widget's contents.
    if (batch && focused && &focused->gameObject() == &go) DrawCaret(*focused, scale, alpha, clip);
    if (batch && ringOn == &go && alpha > 0) DrawRing(go, rect, scale, alpha, clip);
  }

  // Around the widget, outside its edge, in a colour no widget of the game uses.
  void DrawRing(const GameObject& go, const UiRect& rect, float scale, float alpha, const UiRect& clip) {
    const float gap = 5 * scale, width = std::max(3.0f, 5 * scale);
    float radius = 0;
    if (const Image* image = go.GetComponent<Image>(); image && image->shape == ImageShape::RoundedRectangle)
      radius = (image->cornerRadius + 5) * scale;
    if (const Image* image = go.GetComponent<Image>(); image && image->shape == ImageShape::Circle)
      radius = std::min(rect.width, rect.height) * 0.5f + gap;
    // Clipped like the widget: a row scrolled out of its view shows no ring either.
    batch->SetClip(clip);
    // At scale 1 the gap is 5, so a widget of 100x40 gets a ring rectangle of 110x50 that starts 5
    // pixels further left and down.
    batch->StrokeRect({rect.x - gap, rect.y - gap, rect.width + 2 * gap, rect.height + 2 * gap},
                      Color{1.0f, 0.80f, 0.25f, alpha}, width, radius);
  }

  void DrawCaret(const InputField& f, float scale, float alpha, const UiRect& clip) {
    Text* text = f.textComponent.get();
    if (!text || !text->isActiveAndEnabled()) return;
    const UiRect r = text->screenRect();
    const float px = text->fontSize * scale;
    const float h = std::min(r.height, px * 1.1f);
    const float y = r.y + (r.height - h) * 0.5f;
    batch->SetClip(clip);
    // The anchor stays where the selection began and the caret may lie on either side of it, so
    // the ends are put in order before the highlight is measured.
    const int a = std::min(f.selectionAnchor(), f.caretPosition()),
              b = std::max(f.selectionAnchor(), f.caretPosition());
    Color c = text->color;
    c.a *= alpha;
    if (a != b) {
      const float x0 = UiBatch::CaretX(r, f.text(), px, text->alignment, a);
      const float x1 = UiBatch::CaretX(r, f.text(), px, text->alignment, b);
      // Text inside the field is already painted by now, so the highlight is translucent to leave
      // it readable.
      batch->FillRect({x0, y, x1 - x0, h}, Color{0.35f, 0.55f, 1, 0.45f * alpha});
    }
    const float x = UiBatch::CaretX(r, f.text(), px, text->alignment, f.caretPosition());
    batch->FillRect({x, y, std::max(1.0f, 2 * scale), h}, c);
  }
};

void DrawOpenDropdown(Dropdown& d, UiBatch& batch, float scale) {
  UiFont::Get();
  const UiRect first = d.ItemRect(0);
  const int n = static_cast<int>(d.options.size());
  // Item 0 is the top row and the list grows downwards, while y points up. With the first row at y
  // 300, 40 high, and three options, the box starts at 340 - 120 = 220 and is 120 high. This
  // relies on rows of equal height.
  const UiRect all{first.x, first.yMax() - first.height * n, first.width, first.height * n};
  batch.FillRect({all.x - 2, all.y - 2, all.width + 4, all.height + 4}, Color{0, 0, 0, 0.6f}, 10 * scale);
  batch.FillRect(all, Color{0.16f, 0.16f, 0.18f, 0.98f}, 8 * scale);
  for (int i = 0; i < n; ++i) {
    const UiRect r = d.ItemRect(i);
    // Until the keys move in the list the current value is marked; after that the row they are on
    // is.
    const int marked = S().listRow >= 0 ? S().listRow : d.value();
    if (i == marked) batch.FillRect(r, Color{0.3f, 0.3f, 0.36f, 1}, 6 * scale);
    batch.DrawText({r.x + 16 * scale, r.y, r.width - 32 * scale, r.height}, d.options[i].text, r.height * 0.55f,
                   TextAnchor::MiddleLeft, false, 1, Color::white());
  }
}

}  // namespace

// Nested canvases are left out because the walk reaches them through their root. Among equal
// sorting orders the later registered canvas comes later, so it is drawn above and hit first.
void SortedCanvases(std::vector<Canvas*>& out) {
  out.clear();
  for (Canvas* c : S().canvases)
    if (c->isActiveAndEnabled() && !HasCanvasAbove(c->transform())) out.push_back(c);
  // Insertion sort: stable, and unlike std::stable_sort it needs no scratch buffer.
  for (size_t i = 1; i < out.size(); ++i)
    for (size_t j = i; j > 0 && out[j - 1]->sortingOrder > out[j]->sortingOrder; --j) std::swap(out[j - 1], out[j]);
}

namespace state {
void AddCanvas(Canvas& c) { S().canvases.push_back(&c); }
void RemoveCanvas(Canvas& c) { std::erase(S().canvases, &c); }
void SetFocused(InputField* field) { S().focused = field; }
InputField* Focused() { return S().focused.get(); }
void SetOpenDropdown(Dropdown* d) {
  S().openDropdown = d;
  // Both opening and closing a list forget the key row, so the next list starts from its own
  // value.
  S().listRow = -1;
}
Dropdown* OpenDropdown() { return S().openDropdown.get(); }
}  // namespace state

namespace {

// Lays out every canvas into the shared entry list, painting into `batch` when given.
int BuildAll(UiBatch* batch) {
  Shared& s = S();
  // The lists are refilled from nothing, which makes pointers to their elements, such as those
  // EntryOf returns, stale after this call.
  s.entries.clear();
  s.focusables.clear();
  s.scopes.clear();
  SortedCanvases(s.sorted);
  Walker w;
  w.batch = batch;
  w.focused = s.focused.get();
  // While the match holds the pointer the ring is merely not drawn; ringVisible stays set, so it
  // comes back when the pointer is freed.
  if (s.ringVisible && s.focus && KeysOnWidgets()) w.ringOn = &s.focus->gameObject();
  if (batch) batch->Clear(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
  for (Canvas* c : s.sorted) {
    w.canvas = c;
    const UiRect r = c->pixelRect();
    // The canvas rectangle doubles as the first clip, so nothing in the tree shows in the bars
    // beside a canvas with a fixed aspect ratio.
    w.Walk(c->transform(), r, c->pixelsPerUnit(), 1, true, r, true, nullptr);
  }
  // Painted last and clipped to the screen alone, so the list lies over every canvas and is not
  // cut by a scroll view around its dropdown. It adds no entries: Press tests its rows directly.
  if (batch) {
    Dropdown* d = s.openDropdown.get();
    if (d && d->isActiveAndEnabled() && !d->options.empty()) {
      const Canvas* canvas = d->GetComponent<RectTransform>() ? d->GetComponent<RectTransform>()->canvas() : nullptr;
      batch->SetClip({0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())});
      DrawOpenDropdown(*d, *batch, canvas ? canvas->pixelsPerUnit() : 1);
    }
  }
  return w.graphics;
}

// A filter on the object or on an ancestor can refuse the point; one refusal is enough.
bool FiltersAllow(const GameObject& go, Vec2 p) {
  for (const Transform* t = &go.transform(); t; t = t->parent()) {
    for (const auto& c : t->gameObject().components())
      if (auto* f = dynamic_cast<const RaycastFilter*>(c.get()))
        if (c->enabled() && !f->IsRaycastLocationValid(p)) return false;
  }
  return true;
}

GameObject* HitTest(Vec2 p) {
  const auto& entries = S().entries;
  // Backwards through the draw order, so the graphic painted last, the one on top, is found first.
  for (size_t i = entries.size(); i-- > 0;) {
    const Entry& e = entries[i];
    if (!e.raycast || !e.rect.Contains(p) || !e.clip.Contains(p)) continue;
    GameObject& go = e.graphic->gameObject();
    // A handler may have hidden or disabled it since the layout was made, for example when two
    // fingers land in one frame.
    if (!go.activeInHierarchy() || !e.graphic->enabled()) continue;
    // A refused point falls through to what lies below.
    if (FiltersAllow(go, p)) return &go;
  }
  return nullptr;
}

// The hit graphic is often just a label or picture inside a widget, so the nearest enabled handler
// at or above it takes the event. A disabled one is passed over in favour of one further up.
Component* HandlerOf(GameObject* go) {
  for (Transform* t = go ? &go->transform() : nullptr; t; t = t->parent())
    for (const auto& c : t->gameObject().components())
      if (dynamic_cast<PointerHandler*>(c.get()) && c->isActiveAndEnabled()) return c.get();
  return nullptr;
}

ScrollRect* ScrollAbove(GameObject* go) {
  for (Transform* t = go ? &go->transform() : nullptr; t; t = t->parent())
    if (auto* s = t->gameObject().GetComponent<ScrollRect>(); s && s->isActiveAndEnabled()) return s;
  return nullptr;
}

// Asked again before each event, because an earlier handler may have disabled or hidden the
// component.
PointerHandler* AsHandler(Component* c) {
  return c && c->isActiveAndEnabled() ? dynamic_cast<PointerHandler*>(c) : nullptr;
}

// ---------------------------------------------------------------------------
// Focus, over the last layout

FocusScope* TopScope() { return S().scopes.empty() ? nullptr : S().scopes.back(); }

bool Focusable(const FocusEntry& e, const FocusScope* scope) {
  // The scope must match exactly: with a window on top, widgets behind it and widgets in no scope
  // are out of reach of the keys. A null scope stands for widgets outside every scope.
  return e.scope == scope && e.rect.width > 0 && e.rect.height > 0 && e.selectable->navigable &&
         e.selectable->IsInteractable();
}

// Compares addresses without touching `s`. Null means it was not in the last layout, as when it is
// hidden or disabled.
const FocusEntry* EntryOf(const Selectable* s) {
  if (!s) return nullptr;
  for (const FocusEntry& e : S().focusables)
    if (e.selectable == s) return &e;
  return nullptr;
}

// Where the focus goes when a scope comes on top: back where it was, to the scope's
// chosen widget, or to its first.
Selectable* DefaultFocus(FocusScope* scope) {
  const auto usable = [scope](Selectable* s) {
    const FocusEntry* e = EntryOf(s);
    return e && Focusable(*e, scope);
  };
  if (scope) {
    if (Selectable* last = scope->lastSelected.get(); usable(last)) return last;
    if (Selectable* first = scope->firstSelected.get(); usable(first)) return first;
  } else if (Selectable* last = S().rootLast.get(); usable(last)) {
    return last;
  }
  // Neither remembered nor chosen widget is usable, so the first one in draw order gets it.
  for (const FocusEntry& e : S().focusables)
    if (Focusable(e, scope)) return e.selectable;
  return nullptr;
}

// The focus stays on a usable widget of the top scope; when the top scope changes, the
// one left behind remembers where it was.
void ValidateFocus() {
  Shared& s = S();
  FocusScope* top = TopScope();
  Selectable* f = s.focus.get();
  const FocusEntry* e = EntryOf(f);
  // Still usable, so just note where it is; that note tells which memory to fill once the focus is
  // lost.
  if (e && Focusable(*e, top)) {
    s.focusScope = top;
    s.focusInRoot = top == nullptr;
    return;
  }
  // The focus is leaving its scope (a window opened over it, or closed with it): the
  // scope it was in remembers it, even when it has just been hidden.
  if (f) {
    if (s.focusInRoot) s.rootLast = f;
    else if (FocusScope* was = s.focusScope.get()) was->lastSelected = f;
  }
  // With the ring hidden the focus is dropped instead of moved, so a pointer user does not get a
  // focus nobody asked for. The next arrow key then starts at DefaultFocus.
  s.focus = s.ringVisible && KeysOnWidgets() ? DefaultFocus(top) : nullptr;
  s.focusScope = top;
  s.focusInRoot = top == nullptr && s.focus;
}

Vec2 DirectionOf(MoveDirection d) {
  switch (d) {
    case MoveDirection::Left: return {-1, 0};
    case MoveDirection::Right: return {1, 0};
    case MoveDirection::Up: return {0, 1};
    case MoveDirection::Down: return {0, -1};
  }
  return {};
}

// The nearest widget of the scope that lies that way; sideways distance counts double,
// so the one straight ahead wins over a closer one off to the side.
void MoveFocus(MoveDirection direction) {
  Shared& s = S();
  s.ringVisible = true;
  FocusScope* top = TopScope();
  const FocusEntry* from = EntryOf(s.focus.get());
  // With no usable focus the first key press just makes one appear and does not also move it.
  if (!from || !Focusable(*from, top)) {
    s.focus = DefaultFocus(top);
    return;
  }
  // A slider keeps left and right for its value, so the focus leaves it by up, down or Tab. A
  // range of 0 to 10 moves by 0.5 a press, or by 1 with whole numbers.
  if (auto* slider = dynamic_cast<Slider*>(from->selectable);
      slider && (direction == MoveDirection::Left || direction == MoveDirection::Right)) {
    const float step = slider->wholeNumbers ? 1 : (slider->maxValue - slider->minValue) / 20;
    slider->SetValue(slider->value() + (direction == MoveDirection::Right ? step : -step));
    return;
  }
  const Vec2 d = DirectionOf(direction);
  const Vec2 p = from->rect.center();
  const FocusEntry* best = nullptr;
  float bestScore = 0;
  for (const FocusEntry& e : s.focusables) {
    if (&e == from || !Focusable(e, top)) continue;
    const Vec2 delta = e.rect.center() - p;
    const float along = delta.x * d.x + delta.y * d.y;
    // Drops widgets behind, level with or less than about a pixel ahead of the current one. If
    // none is left, the focus stays put.
    if (along <= 1) continue;
    const float across = std::abs(delta.x * d.y - delta.y * d.x);
    // Going right from (0,0), a widget at (100,0) scores 100 and one at (60,30) scores 60 + 2 * 30
    // = 120, so the first wins although the second is nearer.
    const float score = along + 2 * across;
    if (!best || score < bestScore) {
      best = &e;
      bestScore = score;
    }
  }
  if (best) s.focus = best->selectable;
}

void NextFocus(bool backwards) {
  Shared& s = S();
  s.ringVisible = true;
  FocusScope* top = TopScope();
  std::vector<Selectable*> order;
  for (const FocusEntry& e : s.focusables)
    if (Focusable(e, top)) order.push_back(e.selectable);
  if (order.empty()) return;
  // A focus that is missing or out of reach gives end(), and Tab then enters at the first widget,
  // or at the last when going backwards.
  const auto at = std::find(order.begin(), order.end(), s.focus.get());
  if (at == order.end()) {
    s.focus = backwards ? order.back() : order.front();
    return;
  }
  const size_t i = static_cast<size_t>(at - order.begin());
  // Wraps at both ends. The size is added before subtracting because the index is unsigned: from 0
  // of 3 backwards, (0 + 3 - 1) % 3 is 2.
  s.focus = order[backwards ? (i + order.size() - 1) % order.size() : (i + 1) % order.size()];
}

void SubmitFocus() {
  Shared& s = S();
  s.ringVisible = true;
  Selectable* f = s.focus.get();
  const FocusEntry* e = EntryOf(f);
  // As with the arrows, a press without a usable focus shows where the focus is and activates
  // nothing.
  if (!e || !Focusable(*e, TopScope())) {
    s.focus = DefaultFocus(TopScope());
    return;
  }
  if (auto* b = dynamic_cast<Button*>(f)) b->Press();
  else if (auto* t = dynamic_cast<Toggle*>(f)) t->SetIsOn(!t->isOn());
  else if (auto* d = dynamic_cast<Dropdown*>(f)) d->Show();
  else if (auto* i = dynamic_cast<InputField*>(f)) i->ActivateInputField();
}

// The result tells whether a scope took the key; a top scope without listeners leaves it untaken.
bool CancelFocus() {
  FocusScope* top = TopScope();
  if (!top || top->onCancel.size() == 0) return false;
  top->onCancel.Invoke();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

struct UiSystem::Impl {
  struct Pointer {
    int id = 0;
    // Also marks the slot as taken: Find looks for ids among slots that are down and hands out
    // those that are not.
    bool down = false;
    bool dragging = false;
    // Cleared when a drag that began on a widget is handed to the scroll view around it, so that
    // letting go does not click.
    bool clickable = true;
    Ref<Component> press;
    // Who gets the drag, which need not be the component that was pressed.
    Ref<Component> drag;
    Vec2 pressPosition, last;
  };
  std::array<Pointer, 11> pointers;

  // An id that is already down gets its slot back. A new slot is reset but not marked down, which
  // is left to Press. With no free slot the result is null and the press is ignored.
  Pointer* Find(int id, bool create) {
    for (Pointer& p : pointers)
      if (p.down && p.id == id) return &p;
    if (!create) return nullptr;
    for (Pointer& p : pointers)
      if (!p.down) {
        p = Pointer{};
        p.id = id;
        return &p;
      }
    return nullptr;
  }

  PointerEventData Event(const Pointer& p, Vec2 pos) const {
    PointerEventData e;
    e.pointerId = p.id;
    e.position = pos;
    e.pressPosition = p.pressPosition;
    // Measured from the last position handled, so events must be built before `last` is moved on.
    e.delta = pos - p.last;
    Component* press = p.press.get();
    e.pressed = press ? &press->gameObject() : nullptr;
    return e;
  }

  void Press(int id, Vec2 pos) {
    // An open list takes the press before any hit test, so widgets beneath it are not reached.
    if (Dropdown* d = state::OpenDropdown()) {
      for (int i = 0; i < static_cast<int>(d->options.size()); ++i)
        if (d->ItemRect(i).Contains(pos)) {
          // Closed before the value is set, so whatever SetValue sets off finds no open list.
          d->Hide();
          d->SetValue(i);
          return;
        }
      d->Hide();
      return;  // the press that closes a list does nothing else
    }
    Pointer* p = Find(id, true);
    if (!p) return;
    Component* h = HandlerOf(HitTest(pos));
    // A press anywhere but on the field being edited ends the editing, even a press on nothing.
    if (InputField* f = state::Focused(); f && f != h) f->DeactivateInputField();
    // A pointer user sees no ring; the keys pick up from what was pressed last.
    S().ringVisible = false;
    if (auto* sel = dynamic_cast<Selectable*>(h)) S().focus = sel;
    // The slot is filled in before the handler runs, and `last` equals `pos`, so the first event
    // has a zero delta.
    p->down = true;
    p->press = h;
    p->pressPosition = pos;
    p->last = pos;
    if (PointerHandler* ph = AsHandler(h)) {
      PointerEventData e = Event(*p, pos);
      ph->OnPointerDown(e);
    }
  }

  void Move(int id, Vec2 pos) {
    Pointer* p = Find(id, false);
    if (!p || pos == p->last) return;
    Component* press = p->press.get();
    if (!p->dragging) {
      // Sliders, joysticks and handlers that are neither Selectable nor ScrollRect follow the
      // first movement; buttons and scroll views wait, so that a shaky tap remains a tap.
      const bool immediate = dynamic_cast<Slider*>(press) || dynamic_cast<Joystick*>(press) ||
                             (press && !dynamic_cast<Selectable*>(press) && !dynamic_cast<ScrollRect*>(press));
      // A move of (6,5) is about 7.8 pixels and waits, (6,6) is about 8.5 and starts the drag.
      // `last` is left alone while waiting, so the first drag event carries the whole distance and
      // the content catches up with the finger.
      if (!immediate && (pos - p->pressPosition).magnitude() < 8) return;
      p->dragging = true;
      Component* target = press;
      if (dynamic_cast<Button*>(press) || dynamic_cast<Toggle*>(press) || dynamic_cast<Dropdown*>(press) ||
          dynamic_cast<InputField*>(press)) {
        // Dragging from a button scrolls the list it sits in. Without a scroll view above, nobody
        // gets the drag and the release can still click.
        target = ScrollAbove(&press->gameObject());
        if (target) p->clickable = false;
      }
      p->drag = target;
      if (PointerHandler* h = AsHandler(target)) {
        PointerEventData e = Event(*p, pos);
        h->OnBeginDrag(e);
      }
    }
    // Runs in the same call as OnBeginDrag when a drag starts, with the same delta, since `last`
    // moves on below.
    if (PointerHandler* h = AsHandler(p->drag.get())) {
      PointerEventData e = Event(*p, pos);
      h->OnDrag(e);
    }
    p->last = pos;
  }

  void Release(int id, Vec2 pos) {
    Pointer* p = Find(id, false);
    if (!p) return;
    // Delivers the last stretch of the drag, or starts one, before the pointer is let go.
    Move(id, pos);
    PointerEventData e = Event(*p, pos);
    Component* press = p->press.get();
    if (PointerHandler* h = AsHandler(press)) {
      h->OnPointerUp(e);
      // A click needs the release to land on the handler that was pressed: sliding off a button
      // before letting go cancels it.
      if (p->clickable && HandlerOf(HitTest(pos)) == press) h->OnPointerClick(e);
    }
    if (p->dragging)
      if (PointerHandler* h = AsHandler(p->drag.get())) h->OnEndDrag(e);
    *p = Pointer{};
  }

  void Scroll(Vec2 pos, float delta) {
    if (ScrollRect* s = ScrollAbove(HitTest(pos))) {
      PointerEventData e;
      e.position = pos;
      e.scrollDelta = delta;
      s->OnScroll(e);
    }
  }

  // The keys and the gamepad's d-pad and A on the focus, while the pointer is free (in
  // play the arrows walk). A field being edited keeps its keys; an open list takes the
  // arrows, and Return or Escape close it.
  std::array<bool, 5> padWas{};  // d-pad up, down, left, right, A
  void Navigate(bool editing) {
    std::array<bool, 5> pad{};
    if (const ControlsSystem* cs = ControlsSystem::current()) {
      pad = {cs->button(GamepadButton::DPadUp), cs->button(GamepadButton::DPadDown),
             cs->button(GamepadButton::DPadLeft), cs->button(GamepadButton::DPadRight), cs->button(GamepadButton::A)};
    }
    std::array<bool, 5> padDown{};
    for (size_t i = 0; i < pad.size(); ++i) padDown[i] = pad[i] && !padWas[i];
    // Updated before the early return below, so a button held since play or since editing does not
    // count as a fresh press once the keys are free.
    padWas = pad;
    if (editing || !KeysOnWidgets()) return;
    const bool up = Input::GetKeyDown(KeyCode::UpArrow) || padDown[0];
    const bool down = Input::GetKeyDown(KeyCode::DownArrow) || padDown[1];
    const bool left = Input::GetKeyDown(KeyCode::LeftArrow) || padDown[2];
    const bool right = Input::GetKeyDown(KeyCode::RightArrow) || padDown[3];
    const bool submit = Input::GetKeyDown(KeyCode::Return) || padDown[4];
    const bool cancel = Input::GetKeyDown(KeyCode::Escape);
    if (Dropdown* d = state::OpenDropdown()) {
      int& row = S().listRow;
      const int last = static_cast<int>(d->options.size()) - 1;
      // The first key in a list starts from the current value. The row then stops at either end
      // and does not wrap.
      if (row < 0) row = d->value();
      if (up) row = std::max(0, row - 1);
      if (down) row = std::min(last, row + 1);
      // Copied because `row` refers to the shared listRow, which SetOpenDropdown resets to -1 when
      // the list closes.
      const int chosen = row;
      if (submit || cancel) d->Hide();
      if (submit) d->SetValue(chosen);
      return;
    }
    if (up) MoveFocus(MoveDirection::Up);
    if (down) MoveFocus(MoveDirection::Down);
    if (left) MoveFocus(MoveDirection::Left);
    if (right) MoveFocus(MoveDirection::Right);
    if (Input::GetKeyDown(KeyCode::Tab))
      NextFocus(Input::GetKey(KeyCode::LeftShift) || Input::GetKey(KeyCode::RightShift));
    if (submit) SubmitFocus();
    if (cancel) CancelFocus();
  }

  void Keys() {
    InputField* f = state::Focused();
    std::string& typed = S().pendingText;
    // Text that arrives with no field focused is thrown away, so it cannot turn up in the next
    // field to be opened.
    if (!f) {
      typed.clear();
      return;
    }
    if (!f->IsInteractable()) {
      f->DeactivateInputField();
      typed.clear();
      return;
    }
    if (!typed.empty()) {
      std::string text;
      // Emptied before Type runs, so text added meanwhile waits for the next frame and nothing is
      // typed twice.
      text.swap(typed);
      f->Type(text);
    }
    const bool shift = Input::GetKey(KeyCode::LeftShift) || Input::GetKey(KeyCode::RightShift);
    const bool ctrl = Input::GetKey(KeyCode::LeftControl) || Input::GetKey(KeyCode::RightControl);
    if (Input::GetKeyDown(KeyCode::Backspace)) f->Backspace();
    if (Input::GetKeyDown(KeyCode::Delete)) f->DeleteForward();
    if (Input::GetKeyDown(KeyCode::LeftArrow)) f->SetCaret(f->caretPosition() - 1, shift);
    if (Input::GetKeyDown(KeyCode::RightArrow)) f->SetCaret(f->caretPosition() + 1, shift);
    if (ctrl && Input::GetKeyDown(KeyCode::A)) f->SelectAll();
    if (Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::Escape)) f->DeactivateInputField();
  }
};

namespace {
int OnSdlEvent(void*, SDL_Event* event) {
  // SDL ignores the result of an event watch, so the event goes on to its other readers either
  // way.
  if (event->type == SDL_TEXTINPUT && S().focused) S().pendingText += event->text.text;
  return 0;
}
}  // namespace

UiSystem::UiSystem() : impl_(std::make_unique<Impl>()) {
  // The shared state outlives an engine, so leftovers of an earlier one are cleared here.
  // Registered canvases are kept.
  S().system = this;
  S().pendingText.clear();
  // A new engine starts with the pointer's look: the ring comes with the first key.
  S().ringVisible = false;
  S().focus = nullptr;
  S().rootLast = nullptr;
}

UiSystem::~UiSystem() {
  // The watch is a plain function registered with SDL, so it must be taken off again, unless video
  // has been shut down already.
  if (watching_ && SDL_WasInit(SDL_INIT_VIDEO)) SDL_DelEventWatch(OnSdlEvent, nullptr);
  // A newer system may have made itself current; it is left in place.
  if (S().system == this) S().system = nullptr;
}

UiSystem* UiSystem::current() { return S().system; }

void UiSystem::PollEvents() {
  // The window pumps SDL's events before this runs; the watch sees text as it arrives.
  if (!watching_ && SDL_WasInit(SDL_INIT_VIDEO)) {
    // Added once. While video is not up nothing is marked, and the next call tries again.
    SDL_AddEventWatch(OnSdlEvent, nullptr);
    watching_ = true;
  }
}

void UiSystem::BeginFrame() {
  // Comes first, because presses and focus checks below read the lists it fills.
  BuildAll(nullptr);
  stats_.canvases = static_cast<int>(S().sorted.size());
  if (Cursor::lockState() != CursorLockMode::Locked) {
    const Vec2 mouse = Input::mousePosition();
    // The frame of the press sends no move. The release is tested on its own, so a click that
    // starts and ends within one frame still gets both halves.
    if (Input::GetMouseButtonDown(0)) impl_->Press(-1, mouse);
    else if (Input::GetMouseButton(0)) impl_->Move(-1, mouse);
    if (Input::GetMouseButtonUp(0)) impl_->Release(-1, mouse);
    if (const float wheel = Input::mouseScrollDelta(); wheel != 0) impl_->Scroll(mouse, wheel);
  }
  for (int i = 0; i < Input::touchCount(); ++i) {
    const Touch t = Input::GetTouch(i);
    switch (t.phase) {
      case TouchPhase::Began: impl_->Press(t.fingerId, t.position); break;
      case TouchPhase::Moved:
      case TouchPhase::Stationary: impl_->Move(t.fingerId, t.position); break;
      case TouchPhase::Ended:
      case TouchPhase::Canceled: impl_->Release(t.fingerId, t.position); break;
    }
  }
  // Read before Keys, which may end the editing: otherwise the Return that closes a field would
  // also submit the focus and open it again in the same frame.
  const bool editing = state::Focused() != nullptr;
  impl_->Keys();
  // After the pointer and typing, which can move or hide the focus, and before Navigate, so that
  // the keys act on the top scope.
  ValidateFocus();
  impl_->Navigate(editing);
}

void UiSystem::OnSceneUnloaded(Scene&) {
  // Drops the presses without sending pointer-up or end-drag. A finger still down does nothing
  // more until it is pressed anew.
  for (auto& p : impl_->pointers) p = Impl::Pointer{};
}

void UiSystem::Build(float, float, UiBatch* batch) {
  stats_.graphics = BuildAll(batch);
  stats_.canvases = static_cast<int>(S().sorted.size());
  // A build without a batch leaves the vertex and run counts of the last painted frame standing.
  if (batch) {
    stats_.vertices = static_cast<int>(batch->vertices().size());
    stats_.runs = static_cast<int>(batch->runs().size());
  }
}

UiSystem& InstallUi(Engine& engine) { return static_cast<UiSystem&>(engine.AddSystem(std::make_unique<UiSystem>())); }

// ---------------------------------------------------------------------------
// The overlay back-end

namespace {

// Wraps another back-end and passes its calls through, adding the UI once a frame just before the
// picture is read or ended. Game passes issued before that lie underneath.
class OverlayBackend final : public render::RenderBackend {
 public:
  explicit OverlayBackend(std::unique_ptr<render::RenderBackend> inner) : inner_(std::move(inner)) {}
  ~OverlayBackend() override {
    // The body runs before the members are destroyed, so `inner_` is still there to free the
    // texture.
    if (atlas_) inner_->DestroyTexture(atlas_);
  }

  render::MeshId CreateMesh(const render::MeshData& data) override { return inner_->CreateMesh(data); }
  void DestroyMesh(render::MeshId mesh) override { inner_->DestroyMesh(mesh); }
  render::TextureId CreateTexture(const render::TextureData& data) override { return inner_->CreateTexture(data); }
  void DestroyTexture(render::TextureId texture) override { inner_->DestroyTexture(texture); }
  void BeginFrame(int width, int height) override {
    width_ = width;
    height_ = height;
    painted_ = false;
    inner_->BeginFrame(width, height);
  }
  RenderImage AcquireImage(int width, int height) override { return inner_->AcquireImage(width, height); }
  void BeginPass(const render::PassParams& pass) override { inner_->BeginPass(pass); }
  void Draw(const render::DrawCall& draw) override { inner_->Draw(draw); }
  void DrawText(std::span<const render::TextVertex> vertices, render::TextureId atlas) override {
    inner_->DrawText(vertices, atlas);
  }
  void EndPass() override { inner_->EndPass(); }
  void Blit(const render::BlitParams& blit) override { inner_->Blit(blit); }
  bool ReadScreen(std::vector<uint8_t>& rgba, int& width, int& height) override {
    // Painted before reading, so that captured pictures include the UI.
    Paint();
    return inner_->ReadScreen(rgba, width, height);
  }
  void EndFrame() override {
    Paint();
    inner_->EndFrame();
  }

 private:
  void Paint() {
    if (painted_) return;
    // Set before the work: a frame that is read and then ended gets the UI once, or translucent
    // parts would be blended twice.
    painted_ = true;
    UiSystem* ui = UiSystem::current();
    if (!ui) return;
    ui->Build(static_cast<float>(width_), static_cast<float>(height_), &batch_);
    const auto& vertices = batch_.vertices();
    if (vertices.empty()) return;
    // Made when there is first something to draw, and kept for later frames.
    if (!atlas_) atlas_ = inner_->CreateTexture(UiFont::Get().atlas());
    const std::span<const render::TextVertex> all(vertices);
    for (const UiBatch::Run& run : batch_.runs()) {
      if (run.count == 0) continue;
      // Rounded outwards to whole pixels, so a clip from 10.4 to 20.2 becomes 10 to 21 and no
      // partly covered edge is lost, then held to the screen.
      const int x0 = std::max(0, static_cast<int>(std::floor(run.clip.x)));
      const int y0 = std::max(0, static_cast<int>(std::floor(run.clip.y)));
      const int x1 = std::min(width_, static_cast<int>(std::ceil(run.clip.xMax())));
      const int y1 = std::min(height_, static_cast<int>(std::ceil(run.clip.yMax())));
      if (x1 <= x0 || y1 <= y0) continue;
      render::PassParams pass;
      pass.target = RenderImage{0, width_, height_};
      pass.viewport[0] = x0;
      pass.viewport[1] = y0;
      pass.viewport[2] = x1 - x0;
      pass.viewport[3] = y1 - y0;
      // Clears depth and not colour, which keeps the game's picture under the UI.
      pass.clear = CameraClearFlags::Depth;
      // Pixels of the viewport onto clip space.
      const float w = static_cast<float>(x1 - x0), h = static_cast<float>(y1 - y0);
      // Stored by columns, with the shift in the last four. For x0 100 and w 200, pixel 100 gives
      // 1 - 1 - 1 = -1 and pixel 300 gives 3 - 2 = 1, the two edges of clip space. Each run has
      // its own pass because the viewport's edges do the clipping.
      pass.viewProjection.m = {2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1, 0, -1 - 2 * x0 / w, -1 - 2 * y0 / h, 0, 1};
      inner_->BeginPass(pass);
      inner_->DrawText(all.subspan(run.begin, run.count), atlas_);
      inner_->EndPass();
    }
  }

  std::unique_ptr<render::RenderBackend> inner_;
  UiBatch batch_;
  render::TextureId atlas_ = 0;
  int width_ = 0, height_ = 0;
  bool painted_ = false;
};

}  // namespace

std::unique_ptr<render::RenderBackend> WithUiOverlay(std::unique_ptr<render::RenderBackend> inner) {
  return std::make_unique<OverlayBackend>(std::move(inner));
}

}  // namespace ui

// ---------------------------------------------------------------------------

void UiInput::InjectText(std::string_view utf8) { ui::S().pendingText += utf8; }

// Lays out anew, so objects moved or created this frame are seen. Returns the graphic's own
// object, not the handler above it.
GameObject* UiInput::Raycast(Vec2 p) {
  ui::BuildAll(nullptr);
  return ui::HitTest(p);
}

InputField* UiInput::focusedField() { return ui::state::Focused(); }

Selectable* UiFocus::current() { return ui::S().focus.get(); }
// Takes the widget unchecked; ValidateFocus replaces or drops it at the next BeginFrame if it is
// not usable. Null also hides the ring.
void UiFocus::Set(Selectable* s, bool showRing) {
  ui::S().focus = s;
  ui::S().ringVisible = s && showRing;
}
// Can be true while no ring is painted, since BuildAll also holds it back when the pointer is
// captured.
bool UiFocus::ringVisible() { return ui::S().ringVisible && ui::S().focus; }
FocusScope* UiFocus::topScope() {
  ui::BuildAll(nullptr);
  return ui::TopScope();
}
// Lays out first, as do the calls below, so that the move works on the widgets as they are now and
// not as they were at the start of the frame.
void UiFocus::Move(MoveDirection direction) {
  ui::BuildAll(nullptr);
  ui::MoveFocus(direction);
}
void UiFocus::Next(bool backwards) {
  ui::BuildAll(nullptr);
  ui::NextFocus(backwards);
}
void UiFocus::Submit() {
  ui::BuildAll(nullptr);
  ui::SubmitFocus();
}
bool UiFocus::Cancel() {
  ui::BuildAll(nullptr);
  return ui::CancelFocus();
}

void UiInput::UpdateLayout() { ui::BuildAll(nullptr); }
