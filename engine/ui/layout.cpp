// RectTransform, Canvas and the graphics.

#include <algorithm>
#include <cmath>

#include "engine/ui/ui_batch.h"
#include "engine/ui/ui_font.h"
#include "engine/ui/ui_layout.h"
#include "engine/ui/ui_system.h"

namespace ui {

UiRect ScreenRect() { return {0, 0, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())}; }

// The anchors pick a box inside the parent, sizeDelta grows it, and the pivot says which point of
// the result sits at the anchored position. With parent {0,0,200,100}, anchors and pivot at 0.5,
// sizeDelta 40x20, anchoredPosition (10,0) and scale 2, the anchor box is the point (100,50), the
// size is 80x40, the pivot lands on (120,50) and the result is {80,30,80,40}.
UiRect LayoutChild(const RectTransform& rt, const UiRect& p, float scale) {
  const Vec2 aMin{p.x + p.width * rt.anchorMin.x, p.y + p.height * rt.anchorMin.y};
  const Vec2 aMax{p.x + p.width * rt.anchorMax.x, p.y + p.height * rt.anchorMax.y};
  const Vec2 size{(aMax.x - aMin.x) + rt.sizeDelta.x * scale, (aMax.y - aMin.y) + rt.sizeDelta.y * scale};
  const Vec2 ref{aMin.x + (aMax.x - aMin.x) * rt.pivot.x + rt.anchoredPosition.x * scale,
                 aMin.y + (aMax.y - aMin.y) * rt.pivot.y + rt.anchoredPosition.y * scale};
  return {ref.x - size.x * rt.pivot.x, ref.y - size.y * rt.pivot.y, size.x, size.y};
}

Canvas* RootCanvasOf(const Transform& t) {
  Canvas* found = nullptr;
  // The walk goes on past the first canvas it meets, so a nested canvas resolves to the outermost
  // one, whose scale and safe area rule the whole tree.
  for (const Transform* p = &t; p; p = p->parent())
    if (Canvas* c = p->gameObject().GetComponent<Canvas>()) found = c;
  return found;
}

UiRect Intersection(const UiRect& a, const UiRect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  // Rectangles that do not overlap give a zero size instead of a negative one, so callers can test
  // width and height for emptiness.
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool BleedsUnder(const Transform& t, const Canvas& root) {
  if (t.parent() != &root.transform()) return false;
  const RectTransform* rt = t.gameObject().GetComponent<RectTransform>();
  return rt && rt->ignoreSafeArea;
}

UiRect ContentRect(const Transform& t, const UiRect& own, const Canvas& root) {
  if (&t == &root.transform()) return root.safeRect();
  return BleedsUnder(t, root) ? Intersection(own, root.safeRect()) : own;
}

UiRect ScreenRectOf(const Transform& t) {
  // This repeats for one object, by recursion through its parents, what the tree walk in
  // ui_system.cpp does from the top down. The two must agree, or carets and hit areas part from
  // what is drawn. A root canvas uses its pixel rectangle and ignores its own RectTransform.
  Canvas* root = RootCanvasOf(t);
  if (root && &root->transform() == &t) return root->pixelRect();
  UiRect parent = ScreenRect();
  if (root && BleedsUnder(t, *root)) {
    parent = root->pixelRect();
  } else if (const Transform* p = t.parent()) {
    parent = root ? ContentRect(*p, ScreenRectOf(*p), *root) : ScreenRectOf(*p);
  }
  const RectTransform* rt = t.gameObject().GetComponent<RectTransform>();
  if (!rt) return parent;
  return LayoutChild(*rt, parent, root ? root->pixelsPerUnit() : 1);
}

}  // namespace ui

// ---------------------------------------------------------------------------

namespace {
SafeAreaInsets gSafeInsets;  // what the display (or the command line) says

// Keeps `lo` + `hi` under half of `side`, in their own proportion.
void LeaveHalf(float& lo, float& hi, float side) {
  lo = std::max(lo, 0.0f);
  hi = std::max(hi, 0.0f);
  const float limit = side * 0.5f;
  // For a side of 100, insets of 60 and 20 exceed the limit of 50, so both are scaled by 0.625 to
  // 37.5 and 12.5. The second test keeps zero insets from being divided by zero.
  if (lo + hi > limit && lo + hi > 0) {
    const float k = limit / (lo + hi);
    lo *= k;
    hi *= k;
  }
}
}  // namespace

SafeAreaInsets SafeArea::insets() { return gSafeInsets; }

void SafeArea::SetInsets(const SafeAreaInsets& insets) {
  // Stored as given (less the negatives); the half-screen limit needs the screen's size
  // now, which changes.
  gSafeInsets = {std::max(insets.left, 0.0f), std::max(insets.right, 0.0f), std::max(insets.top, 0.0f),
                 std::max(insets.bottom, 0.0f)};
}

UiRect SafeArea::rect() {
  const UiRect s = ui::ScreenRect();
  SafeAreaInsets i = gSafeInsets;
  LeaveHalf(i.left, i.right, s.width);
  LeaveHalf(i.bottom, i.top, s.height);
  return {s.x + i.left, s.y + i.bottom, s.width - i.left - i.right, s.height - i.bottom - i.top};
}

// ---------------------------------------------------------------------------

Vec2 RectTransform::offsetMin() const {
  return {anchoredPosition.x - sizeDelta.x * pivot.x, anchoredPosition.y - sizeDelta.y * pivot.y};
}
Vec2 RectTransform::offsetMax() const {
  return {anchoredPosition.x + sizeDelta.x * (1 - pivot.x), anchoredPosition.y + sizeDelta.y * (1 - pivot.y)};
}

// The inverse of offsetMin and offsetMax for the current pivot, so set the pivot first. With
// pivot.x 0.5, offsets 10 and -30 give sizeDelta.x -40 and anchoredPosition.x -10.
void RectTransform::SetOffsets(Vec2 lo, Vec2 hi) {
  sizeDelta = hi - lo;
  anchoredPosition = {lo.x + sizeDelta.x * pivot.x, lo.y + sizeDelta.y * pivot.y};
}

void RectTransform::Stretch() {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  anchoredPosition = {};
  sizeDelta = {};
}

void RectTransform::Place(Vec2 anchor, Vec2 size, Vec2 position) {
  // The pivot follows the anchor, so anchor (1,1) with position (-10,-10) puts the top right
  // corner 10 units inside the parent's.
  anchorMin = anchorMax = pivot = anchor;
  sizeDelta = size;
  anchoredPosition = position;
}

UiRect RectTransform::rect() const {
  const UiRect px = screenRect();
  const Canvas* c = ui::RootCanvasOf(transform());
  const float s = c ? c->pixelsPerUnit() : 1;
  // Back from pixels to canvas units, with the pivot as the origin: a width of 200 pixels at scale
  // 2 and pivot 0.5 runs from -50 to 50.
  return {-px.width / s * pivot.x, -px.height / s * pivot.y, px.width / s, px.height / s};
}

UiRect RectTransform::screenRect() const { return ui::ScreenRectOf(transform()); }

Canvas* RectTransform::canvas() const { return GetComponentInParent<Canvas>(); }

// ---------------------------------------------------------------------------

void Canvas::OnEnable() { ui::state::AddCanvas(*this); }
void Canvas::OnDisable() { ui::state::RemoveCanvas(*this); }

UiRect Canvas::pixelRect() const {
  const UiRect s = ui::ScreenRect();
  if (aspectRatio <= 0 || s.height <= 0) return s;
  // A screen that is too wide gets bars at the sides, one that is too tall gets them above and
  // below. On 1000x500 with a ratio of 1.5 the canvas is 750 wide and starts at x 125.
  if (s.width / s.height > aspectRatio) {
    const float w = s.height * aspectRatio;
    return {(s.width - w) * 0.5f, 0, w, s.height};
  }
  const float h = s.width / aspectRatio;
  return {0, (s.height - h) * 0.5f, s.width, h};
}

UiRect Canvas::safeRect() const { return ui::Intersection(pixelRect(), SafeArea::rect()); }

float Canvas::pixelsPerUnit() const {
  if (scaleMode == CanvasScaleMode::ConstantPixelSize) return scaleFactor;
  const UiRect r = safeRect();
  // Guards the logarithms and divisions below; an unusable size falls back to one pixel per unit.
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || r.width <= 0 || r.height <= 0) return 1;
  // Blending the logarithms treats doubling and halving as equal steps. With a reference of
  // 400x800, a safe area of 1600x800 and a match of 0.5, the logs are 2 and 0, their middle is 1
  // and the scale is 2, where a plain average of the ratios 4 and 1 would give 2.5.
  const float lw = std::log2(r.width / referenceResolution.x), lh = std::log2(r.height / referenceResolution.y);
  const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  return std::exp2(lw + (lh - lw) * m);
}

// ---------------------------------------------------------------------------

UiRect Graphic::screenRect() const { return ui::ScreenRectOf(transform()); }

float Graphic::inheritedAlpha() const {
  float a = 1;
  for (const Transform* t = &transform(); t; t = t->parent())
    if (const auto* g = t->gameObject().GetComponent<CanvasGroup>()) a *= std::clamp(g->alpha, 0.0f, 1.0f);
  return a;
}

void Image::Draw(UiPainter& p, const UiRect& rect, float alpha, float scale) const {
  Color c = color;
  c.a *= alpha;
  UiRect r = rect;
  const float fill = std::clamp(fillAmount, 0.0f, 1.0f);
  if (fillMethod == FillMethod::Horizontal) r.width *= fill;
  if (fillMethod == FillMethod::Vertical) r.height *= fill;
  switch (shape) {
    case ImageShape::Rectangle: p.FillRect(r, c); break;
    case ImageShape::RoundedRectangle: p.FillRect(r, c, cornerRadius * scale); break;
    case ImageShape::Circle: p.FillCircle(r.center(), std::min(r.width, r.height) * 0.5f, c); break;
    case ImageShape::Outline: p.StrokeRect(r, c, outlineWidth * scale, cornerRadius * scale); break;
  }
  // The icon uses the full rectangle, so a partly filled image does not squeeze it.
  if (icon != IconKind::None) {
    Color ic = iconColor;
    ic.a *= alpha;
    p.Icon(rect, icon, ic);
  }
}

Vec2 Text::PreferredSize(float maxWidth) const {
  const ui::UiFont& f = ui::UiFont::Get();
  // Lines are measured at the bake size. With a font size of 24 and a bake size of 48, k is 0.5,
  // so a limit of 200 is passed on as 400 and the widths found are halved again.
  const float k = fontSize / f.bakeSize();
  std::vector<ui::TextLine> lines;
  f.BreakLines(text, maxWidth > 0 ? maxWidth / k : 0, lines);
  float w = 0;
  for (const auto& l : lines) w = std::max(w, l.width * k);
  return {w, f.lineHeight() * k * lineSpacing * static_cast<float>(lines.size())};
}

void Text::Draw(UiPainter& p, const UiRect& rect, float alpha, float scale) const {
  Color c = color;
  c.a *= alpha;
  p.DrawText(rect, text, fontSize * scale, alignment, wrap, lineSpacing, c);
}

GameObject& CreateUiObject(std::string name, Transform* parent) {
  GameObject& go = GameObject::Create(std::move(name), parent);
  go.AddComponent<RectTransform>();
  return go;
}
