// A menu of 200 widgets (panels, buttons with labels and icons, toggles, sliders, a
// scroll view of rows, an input field) on a canvas that scales to 1920×1080; each frame
// lays them out and batches them into vertices, as the overlay does before drawing.
// Prints the per-frame cost: layout + draw, layout and hit-test alone, and the whole
// engine frame with the event system.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/ui/ui_batch.h"
#include "engine/ui/ui_system.h"
#include "platform/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

// Creates a child of `parent` and gives it the rect's width and height as size and its x and y as
// position, so callers work in offsets within the parent. The returned reference lets them chain
// AddComponent directly.
GameObject& Place(const std::string& name, Transform& parent, UiRect r) {
  GameObject& go = CreateUiObject(name, &parent);
  go.GetComponent<RectTransform>()->Place({0, 0}, {r.width, r.height}, {r.x, r.y});
  return go;
}

// Builds the hierarchy under one canvas and returns a count kept by hand next to each block, so a
// change to the objects in a block needs the same change in its increment. The fixed blocks give 1
// + 36 + 24 + 24 + 73 + 3 = 161, and the last loop adds the remaining 39.
int BuildMenu() {
  int widgets = 0;
  GameObject& root = GameObject::Create("Canvas");
  root.AddComponent<Canvas>();
  auto& bg = root.AddComponent<Image>();
  bg.color = Color{0.05f, 0.05f, 0.07f, 1};
  ++widgets;
  Transform& t = root.transform();
  // 12 buttons with a label and an icon each: 36 widgets.
  for (int i = 0; i < 12; ++i) {
    // Three columns 420 apart, with integer division choosing the row: button 4 lands at x = 60 +
    // 420 = 480 and y = 700 - 120 = 580.
    GameObject& b = Place("Button" + std::to_string(i), t, {60.0f + (i % 3) * 420, 700.0f - (i / 3) * 120, 380, 96});
    Image& img = b.AddComponent<Image>();
    img.shape = ImageShape::RoundedRectangle;
    img.color = Color{0.2f, 0.2f, 0.25f, 1};
    b.AddComponent<Button>();
    Text& label = Place("Text", b.transform(), {90, 0, 280, 96}).AddComponent<Text>();
    // Alternating Cyrillic and Latin labels put glyphs of both scripts through text layout.
    label.text = i % 2 ? "Играть" : "Options";
    label.alignment = TextAnchor::MiddleLeft;
    Image& icon = Place("Icon", b.transform(), {16, 16, 64, 64}).AddComponent<Image>();
    icon.color = Color::clear();
    // Skips value 0 and runs from 1 to 12, as i stays below the modulus of 15.
    icon.icon = static_cast<IconKind>(1 + i % 15);
    widgets += 3;
  }
  // 8 toggles with a checkmark and a label: 24.
  for (int i = 0; i < 8; ++i) {
    GameObject& go = Place("Toggle" + std::to_string(i), t, {1340, 900.0f - i * 80, 60, 60});
    go.AddComponent<Image>().shape = ImageShape::RoundedRectangle;
    Toggle& tg = go.AddComponent<Toggle>();
    GameObject& check = Place("Checkmark", go.transform(), {8, 8, 44, 44});
    Image& ci = check.AddComponent<Image>();
    ci.color = Color::clear();
    ci.icon = IconKind::Check;
    tg.graphic = &check;
    tg.SetIsOnWithoutNotify(i % 2 == 0);
    Text& label = Place("Label", go.transform(), {80, 0, 400, 60}).AddComponent<Text>();
    label.text = "Setting number " + std::to_string(i);
    label.alignment = TextAnchor::MiddleLeft;
    widgets += 3;
  }
  // 6 sliders with background, fill and handle: 24.
  for (int i = 0; i < 6; ++i) {
    GameObject& go = Place("Slider" + std::to_string(i), t, {60, 220.0f - i * 36, 800, 24});
    go.AddComponent<Image>().shape = ImageShape::RoundedRectangle;
    Slider& s = go.AddComponent<Slider>();
    GameObject& fill = CreateUiObject("Fill", &go.transform());
    fill.AddComponent<Image>().color = Color{0.8f, 0.1f, 0.1f, 1};
    s.fillRect = fill.GetComponent<RectTransform>();
    // Both anchors at x = 0 and full height with a zero sizeDelta: the fill has no width of its
    // own and gets its extent from its anchors.
    s.fillRect->anchorMin = {0, 0};
    s.fillRect->anchorMax = {0, 1};
    s.fillRect->sizeDelta = {};
    GameObject& handle = CreateUiObject("Handle", &go.transform());
    handle.AddComponent<Image>().shape = ImageShape::Circle;
    s.handleRect = handle.GetComponent<RectTransform>();
    s.handleRect->sizeDelta = {36, 36};
    s.SetValueWithoutNotify(0.1f * (i + 1));
    widgets += 4;
  }
  // A scroll view of 36 rows, each a background and a wrapped two-line text: 73.
  GameObject& view = Place("Scroll View", t, {1340, 60, 520, 260});
  view.AddComponent<Image>().color = Color{0, 0, 0, 0.5f};
  ScrollRect& sr = view.AddComponent<ScrollRect>();
  GameObject& content = CreateUiObject("Content", &view.transform());
  auto* crt = content.GetComponent<RectTransform>();
  // Pinned to the top edge of the view and stretched across it, so a width delta of 0 means the
  // view's own width. The height of 36 * 70 = 2520 far exceeds the view's 260, which leaves most
  // rows outside it.
  crt->anchorMin = {0, 1};
  crt->anchorMax = {1, 1};
  crt->pivot = {0.5f, 1};
  crt->sizeDelta = {0, 36 * 70};
  sr.content = crt;
  ++widgets;
  for (int i = 0; i < 36; ++i) {
    // Rows count down from the top of the content: row 0 sits at 2520 - 70 = 2450 and row 35 at 0.
    // A height of 66 in a step of 70 leaves a gap of 4.
    GameObject& row = Place("Row", content.transform(), {0, 36 * 70 - (i + 1) * 70.0f, 520, 66});
    row.AddComponent<Image>().color = Color{0.15f, 0.15f, 0.15f, 1};
    Text& tx = Place("Text", row.transform(), {10, 0, 500, 66}).AddComponent<Text>();
    tx.text = "Room " + std::to_string(1000 + i) + " — 3/8 players, map on";
    tx.fontSize = 24;
    widgets += 2;
  }
  // An input field with text and placeholder: 3.
  GameObject& field = Place("Input", t, {60, 420, 600, 70});
  field.AddComponent<Image>().shape = ImageShape::Outline;
  InputField& f = field.AddComponent<InputField>();
  f.textComponent = &Place("Text", field.transform(), {12, 0, 576, 70}).AddComponent<Text>();
  f.textComponent->alignment = TextAnchor::MiddleLeft;
  f.placeholder = &Place("Placeholder", field.transform(), {12, 0, 576, 70}).AddComponent<Text>();
  f.placeholder->text = "Nickname";
  widgets += 3;
  // Plain decorative panels and labels up to 200.
  for (int i = 0; widgets < 200; ++i) {
    GameObject& p = Place("Deco" + std::to_string(i), t, {60.0f + (i % 10) * 120, 520.0f + (i / 10) * 10, 100, 8});
    if (i % 2) p.AddComponent<Image>().shape = ImageShape::RoundedRectangle;
    else p.AddComponent<Text>().text = "•";
    ++widgets;
  }
  return widgets;
}

// Takes the samples by value, so sorting leaves the caller's order alone. An even count yields the
// upper of the two middle values: with 2000 samples, index 1000. Empty input gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 2000;
  // Stopping one short of argc guarantees that a value follows the flag, so a trailing "--frames"
  // keeps the default. Text that atoi reads as 0 becomes 1, and a repeated flag takes its last
  // value.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));

  EngineConfig c;
  c.headless = true;
  Engine engine(c);
  ui::UiSystem& ui = ui::InstallUi(engine);
  int widgets = 0;
  // The builder writes to `widgets` by reference, so the count stays 0 until the scene is built
  // and the variable must outlive that call.
  engine.SetBuildList({{"Menu", [&](Scene&) { widgets = BuildMenu(); }}});
  engine.StartAt(0);
  for (int i = 0; i < 5; ++i) engine.Tick(1.0 / 60);

  ui::UiBatch batch;
  std::vector<double> draw, layout, tick;
  // Adjacent stages share a timestamp, so t1 and t2 each end one measurement and start the next.
  // The extra 50 passes do the same work but are dropped, leaving exactly `frames` samples per
  // list.
  for (int i = 0; i < frames + 50; ++i) {
    const auto t0 = Clock::now();
    ui.Build(1920, 1080, &batch);
    const auto t1 = Clock::now();
    // In the menu's coordinates this point lies inside Button7, which spans x 480 to 860 and y 460
    // to 556.
    UiInput::Raycast({700, 500});
    const auto t2 = Clock::now();
    engine.Tick(1.0 / 60);
    const auto t3 = Clock::now();
    if (i < 50) continue;  // warm-up
    draw.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    layout.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    tick.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
  }
  std::printf("ui bench: %d widgets, %d graphics drawn, %d vertices, %d clip runs, %d frames\n", widgets,
              ui.stats().graphics, ui.stats().vertices, ui.stats().runs, frames);
  std::printf("  layout + draw (batched): median %.1f us per frame (goal < 500 us)\n", Median(draw));
  std::printf("  layout + hit test:       median %.1f us per frame\n", Median(layout));
  std::printf("  engine frame with events: median %.1f us per frame\n", Median(tick));
  return 0;
}
