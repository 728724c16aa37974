#pragma once
// Rectangle arithmetic shared by the event system and the widgets.

#include "platform/ui.h"

namespace ui {

// Where a RectTransform lies inside its parent's pixel rectangle at `scale` pixels per unit.
UiRect LayoutChild(const RectTransform& rt, const UiRect& parent, float scale);
UiRect Intersection(const UiRect& a, const UiRect& b);
// A direct child of `root` that ignores the safe area: it covers the whole canvas.
bool BleedsUnder(const Transform& t, const Canvas& root);
// Where the children of `t` (laid out at `own`) go: the safe part of a canvas, or of a
// full-bleed background; anywhere else the parent's own rectangle.
UiRect ContentRect(const Transform& t, const UiRect& own, const Canvas& root);
// Screen pixels of an object's rectangle, laid out from its root canvas down.
UiRect ScreenRectOf(const Transform& t);
// The top-most canvas above (or on) the object, or nullptr.
Canvas* RootCanvasOf(const Transform& t);
UiRect ScreenRect();

}  // namespace ui
