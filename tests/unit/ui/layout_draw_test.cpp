/*
 * Checks where UI rectangles land, how the font breaks lines and what reaches the renderer, all
 * without a window. The layout tests read screenRect and pixelsPerUnit straight after setting the
 * properties, with no frame in between. The batch test calls UiSystem::Build itself and inspects
 * runs and clips, while the overlay test sets up its own Engine, because the recording backend has
 * to be wrapped and handed to the RenderSystem when that is created.
 */
#include <string>
#include <vector>

#include "engine/render/recording_backend.h"
#include "engine/render/render_system.h"
#include "engine/ui/ui_batch.h"
#include "engine/ui/ui_font.h"
#include "ui_fixture.h"

namespace {

TEST_F(UiTest, AnchorsPivotAndStretchPlaceRectangles) {
  GameObject& panel = CreateUiObject("Panel", &canvas->transform());
  panel.GetComponent<RectTransform>()->Stretch();
  EXPECT_EQ(panel.GetComponent<RectTransform>()->screenRect(), (UiRect{0, 0, 1280, 720}));

  GameObject& corner = CreateUiObject("Pause", &panel.transform());
  // Anchor and pivot are both the top right corner, so the offset pulls the box inwards: x is 1280
  // - 10 - 100 = 1170 and y is 720 - 20 - 50 = 650.
  corner.GetComponent<RectTransform>()->Place({1, 1}, {100, 50}, {-10, -20});
  EXPECT_EQ(corner.GetComponent<RectTransform>()->screenRect(), (UiRect{1170, 650, 100, 50}));

  GameObject& bar = CreateUiObject("Bar", &panel.transform());
  auto* rt = bar.GetComponent<RectTransform>();
  rt->anchorMin = {0, 0};
  rt->anchorMax = {1, 0};
  rt->pivot = {0.5f, 0};
  // Offsets are measured from the anchors, here the two ends of the bottom edge: left is 20, right
  // is 1280 - 20 = 1260, so the width is 1240, and the height is 70 - 10 = 60.
  rt->SetOffsets({20, 10}, {-20, 70});
  EXPECT_EQ(rt->screenRect(), (UiRect{20, 10, 1240, 60}));
  EXPECT_EQ(rt->offsetMin(), (Vec2{20, 10}));
  EXPECT_EQ(rt->offsetMax(), (Vec2{-20, 70}));
}

TEST_F(UiTest, CanvasScalesToTheScreenAndToAPhoneAspect) {
  canvas->scaleMode = CanvasScaleMode::ScaleWithScreenSize;
  canvas->referenceResolution = {1920, 1080};
  EXPECT_NEAR(canvas->pixelsPerUnit(), 1280.0f / 1920, 1e-5);  // same aspect: any match
  canvas->referenceResolution = {1280, 360};
  // The width ratio is 1280 / 1280 = 1 and the height ratio 720 / 360 = 2; a match of 0 takes the
  // first and a match of 1 the second.
  canvas->matchWidthOrHeight = 0;
  EXPECT_NEAR(canvas->pixelsPerUnit(), 1, 1e-5);
  canvas->matchWidthOrHeight = 1;
  EXPECT_NEAR(canvas->pixelsPerUnit(), 2, 1e-5);

  canvas->aspectRatio = 9.0f / 16;  // a phone held upright in a landscape window
  // The canvas keeps the full height and narrows to 720 * 9 / 16 = 405, centred with 437.5 pixels
  // free on either side.
  const UiRect r = canvas->pixelRect();
  EXPECT_NEAR(r.height, 720, 1e-3);
  EXPECT_NEAR(r.width, 405, 1e-3);
  EXPECT_NEAR(r.x, (1280 - 405) / 2.0f, 1e-3);
  GameObject& child = CreateUiObject("Full", &canvas->transform());
  child.GetComponent<RectTransform>()->Stretch();
  EXPECT_EQ(child.GetComponent<RectTransform>()->screenRect(), r);
}

TEST(UiFontTest, WrapsAtSpacesAndMeasuresCyrillic) {
  const ui::UiFont& f = ui::UiFont::Get();
  ASSERT_TRUE(f.loaded());
  // A different advance shows that these characters have glyphs of their own instead of measuring
  // like a question mark.
  const float question = f.Glyph('?').advance;
  for (uint32_t cp : {U'Ж', U'я', U'ё', U'é'}) EXPECT_NE(f.Glyph(cp).advance, question) << cp;
  EXPECT_TRUE(f.Glyph(U'Ж').drawable);

  std::vector<ui::TextLine> lines;
  const std::string text = "one two three";
  // The extra unit keeps rounding from pushing "two" to the next line. The space at the break
  // belongs to neither line's range.
  f.BreakLines(text, f.Width("one two") + 1, lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(text.substr(lines[0].begin, lines[0].end - lines[0].begin), "one two");
  EXPECT_EQ(text.substr(lines[1].begin, lines[1].end - lines[1].begin), "three");
  lines.clear();
  f.BreakLines("a\nb", 0, lines);
  EXPECT_EQ(lines.size(), 2u);
  lines.clear();
  f.BreakLines("abcdefgh", f.Width("abc") + 1, lines);  // one long word breaks anywhere
  EXPECT_EQ(lines.size(), 3u);

  // This Text belongs to no GameObject, so PreferredSize has to work from the text and font size
  // alone.
  Text t;
  t.text = "Привет мир";
  t.fontSize = 48;
  const Vec2 one = t.PreferredSize();
  // At 70% of the one-line width the two words no longer fit side by side, so the height doubles.
  const Vec2 wrapped = t.PreferredSize(one.x * 0.7f);
  EXPECT_NEAR(wrapped.y, one.y * 2, 1e-3);
}

TEST_F(UiTest, OnlyActiveGraphicsDrawAndScrollViewsClip) {
  GameObject& a = Box("A", {0, 0, 100, 100});
  a.AddComponent<Image>().shape = ImageShape::RoundedRectangle;
  GameObject& hidden = Box("Hidden", {0, 0, 100, 100});
  Box("Child", {0, 0, 50, 50}, &hidden.transform()).AddComponent<Text>().text = "Скрыто";
  hidden.SetActive(false);
  Frame();
  ui::UiBatch batch;
  ui::UiSystem& sys = *ui::UiSystem::current();
  sys.Build(1280, 720, &batch);
  EXPECT_EQ(sys.stats().graphics, 1);
  EXPECT_EQ(batch.runs().size(), 1u);
  const size_t rounded = batch.vertices().size();
  // A plain rectangle of two triangles would take 6 vertices.
  EXPECT_GT(rounded, 6u);  // the corners are their own quads

  hidden.SetActive(true);
  GameObject& view = Box("View", {200, 200, 300, 300});
  view.AddComponent<ScrollRect>();
  Box("Item", {0, 0, 300, 50}, &view.transform()).AddComponent<Image>();
  sys.Build(1280, 720, &batch);
  // Counts the image in A, the text under Hidden and the image in Item; View has no graphic of its
  // own. Item needs a second run because its clip is the view's rectangle.
  EXPECT_EQ(sys.stats().graphics, 3);
  ASSERT_EQ(batch.runs().size(), 2u);
  EXPECT_EQ(batch.runs()[1].clip, (UiRect{200, 200, 300, 300}));
}

TEST(UiOverlayTest, PaintsOverTheRenderersPicture) {
  EngineConfig c;
  c.headless = true;
  Engine engine(c);
  auto recording = std::make_unique<render::RecordingBackend>();
  // Ownership moves into the render system below, so this raw pointer is kept to read the frame
  // and is valid only while the engine lives.
  render::RecordingBackend* recorder = recording.get();
  engine.AddSystem(std::make_unique<render::RenderSystem>(ui::WithUiOverlay(std::move(recording))));
  ui::InstallUi(engine);
  GameObject& root = GameObject::Create("Canvas");
  root.AddComponent<Canvas>();
  GameObject& label = CreateUiObject("Title", &root.transform());
  label.GetComponent<RectTransform>()->Stretch();
  label.AddComponent<Text>().text = "Загрузка";
  engine.Tick(0.02);
  engine.Tick(0.02);
  const auto& passes = recorder->frame().passes;
  ASSERT_GE(passes.size(), 2u);  // the empty world's pass, then the UI
  EXPECT_GT(passes.back().textVertices, 0u);
  // Clearing depth alone leaves the colours of the earlier pass in place beneath the UI.
  EXPECT_EQ(passes.back().params.clear, CameraClearFlags::Depth);
}

}  // namespace
