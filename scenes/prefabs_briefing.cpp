/*
 * Builds the briefing as a dark backdrop over the whole canvas with a rounded panel and two labels
 * inside. The CanvasGroup sits on the backdrop, the root of it all, so the window can fade
 * everything through that one group.
 */
#include "scenes/prefabs_briefing.h"

#include "menus/briefing_window.h"
#include "platform/i18n.h"
#include "scenes/prefabs_ui.h"

BriefingWindow& MakeBriefingWindow(Transform& canvas, std::string_view textKey) {
  Image& backdrop = MakePanel("BriefingWindow", canvas, Color{0, 0, 0, 0.85f});
  GameObject& root = backdrop.gameObject();
  ::CanvasGroup& group = root.AddComponent<::CanvasGroup>();
  Image& panel = MakePanel("Panel", root.transform(), ui_look::kPanel, {0.5f, 0.5f}, {1400, 480});
  panel.shape = ImageShape::RoundedRectangle;
  panel.cornerRadius = 28;
  // Clicks pass through to the backdrop, which keeps them from the interface below.
  panel.raycastTarget = false;
  MakeLabel("Title", panel.transform(), Tr("BriefingTitle"), 72, TextAnchor::MiddleCenter, {0.5f, 1}, {1300, 120},
            {0, -90});
  MakeLabel("Text", panel.transform(), Tr(textKey), 42, TextAnchor::UpperCenter, {0.5f, 0.5f}, {1240, 260}, {0, -130});
  BriefingWindow& window = root.AddComponent<BriefingWindow>();
  window.CanvasGroup = Ref<::CanvasGroup>(&group);
  return window;
}
