#pragma once
// Rectangle arithmetic shared by the event system and the widgets.

#include "platform/ui.h"

namespace ui {

// Where a RectTransform lies inside its parent's pixel rectangle at `scale` pixels per unit.
UiRect LayoutChild(const RectTransform& rt, const UiRect& parent, float scale);
// Screen pixels of an object's rectangle, laid out from its root canvas down.
UiRect ScreenRectOf(const Transform& t);
// The top-most canvas above (or on) the object, or nullptr.
Canvas* RootCanvasOf(const Transform& t);
UiRect ScreenRect();

}  // namespace ui
