#include "scenes/prefabs_hud.h"

#include <algorithm>
#include <string>

#include "menus/fps_toggle.h"
#include "menus/sound_captions.h"
#include "platform/i18n.h"
#include "scenes/map_format.h"
#include "scenes/prefabs_ui.h"
#include "scenes/touch_controls.h"
#include "world/prompt_control.h"

namespace {

// Controls over the dark level: see-through so the corridor stays visible behind them.
constexpr Color kControl{ui_look::kSecondary.r, ui_look::kSecondary.g, ui_look::kSecondary.b, 0.55f};
constexpr Color kStickBase{ui_look::kText.r, ui_look::kText.g, ui_look::kText.b, 0.12f};
constexpr Color kStickKnob{ui_look::kText.r, ui_look::kText.g, ui_look::kText.b, 0.35f};
constexpr Color kPrompt{ui_look::kPanel.r, ui_look::kPanel.g, ui_look::kPanel.b, 0.8f};
constexpr Color kDim{0, 0, 0, 0.72f};
constexpr Color kVentDark{0.01f, 0.01f, 0.015f, 0.93f};
constexpr Color kVentSlat{0.11f, 0.11f, 0.12f, 0.95f};
constexpr Color kVentRim{0.18f, 0.18f, 0.2f, 1};
constexpr Color kMapFrame{ui_look::kBackdrop.r, ui_look::kBackdrop.g, ui_look::kBackdrop.b, 0.85f};
constexpr Color kMapFloor{0.72f, 0.75f, 0.78f, 0.8f};
constexpr Color kMarker{0.95f, 0.22f, 0.18f, 1};

constexpr Vec2 kMapSize{380, 380};
constexpr float kMapMargin = 16;

// Decoration only: the look panel under it must keep getting the drag.
Image& Backdrop(std::string name, Transform& parent, Color color, Vec2 anchor = {0.5f, 0.5f}, Vec2 size = {},
                Vec2 position = {}) {
  Image& image = MakePanel(std::move(name), parent, color, anchor, size, position);
  image.raycastTarget = false;
  return image;
}

// A round button showing an icon; `B` is Button or one of its kinds.
template <class B>
B& MakeIconButton(std::string name, Transform& parent, IconKind icon, Vec2 anchor, Vec2 size, Vec2 position) {
  Image& image = MakePanel(std::move(name), parent, kControl, anchor, size, position);
  image.shape = ImageShape::Circle;
  image.icon = icon;
  image.iconColor = ui_look::kText;
  return image.gameObject().AddComponent<B>();
}

GameObject& MakeStick(Transform& parent) {
  Image& base = MakePanel("MoveJoy", parent, kStickBase, {0, 0}, {300, 300}, {110, 90});
  base.shape = ImageShape::Circle;
  // The knob has to be child 0: the stick moves its first child.
  Image& knob = Backdrop("Knob", base.transform(), kStickKnob, {0.5f, 0.5f}, {130, 130});
  knob.shape = ImageShape::Circle;
  base.gameObject().AddComponent<FixedJoystick>();
  return base.gameObject();
}

// A battery drawn from boxes, beside the charge bar.
void MakeBatteryIcon(Transform& parent) {
  Image& body = Backdrop("BatteryIcon", parent, ui_look::kText, {0, 1}, {58, 30}, {40, -41});
  body.shape = ImageShape::Outline;
  body.outlineWidth = 4;
  body.cornerRadius = 5;
  Backdrop("Nub", body.transform(), ui_look::kText, {1, 0.5f}, {6, 12}, {6, 0});
  Backdrop("Charge", body.transform(), ui_look::kText, {0, 0.5f}, {30, 16}, {7, 0});
}

GameObject& MakeVentScreen(Transform& parent) {
  Image& screen = Backdrop("VentScreen", parent, kVentDark);
  Transform& root = screen.transform();
  // Light leaks between the slats of the grille the player hides behind.
  constexpr int kSlats = 11;
  for (int i = 0; i < kSlats; ++i) {
    const float y = (static_cast<float>(i) + 0.5f) / kSlats;
    Image& slat = Backdrop("Slat", root, kVentSlat);
    RectTransform& rt = *slat.rectTransform();
    rt.anchorMin = {0.05f, y};
    rt.anchorMax = {0.95f, y};
    rt.sizeDelta = {0, 52};
    slat.shape = ImageShape::RoundedRectangle;
    slat.cornerRadius = 10;
  }
  Image& rim = Backdrop("Rim", root, kVentRim);
  rim.GetComponent<RectTransform>()->SetOffsets({40, 40}, {-40, -40});
  rim.shape = ImageShape::Outline;
  rim.outlineWidth = 18;
  rim.cornerRadius = 24;
  screen.gameObject().SetActive(false);
  return screen.gameObject();
}

// A full-screen dim layer holding a window; the buttons are direct children of the
// layer, because the player and the menus look them up as its children.
Transform& MakeMenuLayer(std::string name, Transform& parent, Vec2 windowSize) {
  Image& layer = MakePanel(std::move(name), parent, kDim);  // takes the clicks meant for the game below
  Image& window = Backdrop("Window", layer.transform(), ui_look::kPanel, {0.5f, 0.5f}, windowSize);
  window.shape = ImageShape::RoundedRectangle;
  window.cornerRadius = 28;
  return layer.transform();
}

GameObject& MakeInGameMenu(Transform& parent) {
  // 820 tall: the canvas is only 966 units tall on a 20:9 screen.
  Transform& layer = MakeMenuLayer("InGameMenuPanel", parent, {900, 820});
  MakeLabel("Title", layer, Tr("Pause"), 64, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {800, 100}, {0, 320});
  const Vec2 size{620, 96};
  MakeButton("ContinueBtn", layer, Tr("Continue"), ui_look::kPrimary, {0.5f, 0.5f}, size, {0, 180});
  MakeButton("OptionsBtn", layer, Tr("Options"), ui_look::kSecondary, {0.5f, 0.5f}, size, {0, 68});
  MakeButton("PlayAgainBtn", layer, Tr("PlayAgain"), ui_look::kSecondary, {0.5f, 0.5f}, size, {0, -44});
  MakeButton("ExitBtn", layer, Tr("Exit"), ui_look::kSecondary, {0.5f, 0.5f}, size, {0, -156});
  MakeButton("QuitBtn", layer, Tr("Quit"), ui_look::kSecondary, {0.5f, 0.5f}, size, {0, -268});
  layer.gameObject().SetActive(false);
  return layer.gameObject();
}

GameObject& MakeFinishedMenu(Transform& parent) {
  Transform& layer = MakeMenuLayer("FinishedGameMenu", parent, {900, 600});
  // The win step writes the header ("LevelComplete" or "WinText").
  MakeLabel("HeaderTxt", layer, "", 72, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {820, 140}, {0, 160});
  const Vec2 size{620, 104};
  MakeButton("PlayAgainBtn", layer, Tr("PlayAgain"), ui_look::kPrimary, {0.5f, 0.5f}, size, {0, -10});
  MakeButton("QuitBtn", layer, Tr("Quit"), ui_look::kSecondary, {0.5f, 0.5f}, size, {0, -140});
  layer.gameObject().SetActive(false);
  return layer.gameObject();
}

// The world's x/z extent of a rectangle of cells, as the map places them.
struct WorldBox {
  Vec2 min, max;
};
WorldBox CellsBox(const MapData& map, MapRect r) {
  const Vec3 a = map.CellCenter({r.row, r.col});
  const Vec3 b = map.CellCenter({r.row + r.rows - 1, r.col + r.cols - 1});
  const float half = map.settings.scale * 0.5f;
  return {{std::min(a.x, b.x) - half, std::min(a.z, b.z) - half},
          {std::max(a.x, b.x) + half, std::max(a.z, b.z) + half}};
}

// The frame, the floor plan scaled to fit it, and the dot on top.
Ref<MinimapMarker> MakeMinimap(Transform& parent, const MapData* map, Ref<GameObject>& panelOut) {
  Image& frame = Backdrop("MapPanel", parent, kMapFrame, {1, 1}, kMapSize, {-30, -160});
  frame.shape = ImageShape::RoundedRectangle;
  frame.cornerRadius = 14;
  panelOut = frame.gameObject();

  const Vec2 inner{kMapSize.x - 2 * kMapMargin, kMapSize.y - 2 * kMapMargin};
  const bool hasPlan = map && map->rows > 0 && map->cols > 0 && map->settings.scale > 0;
  WorldBox world{};
  float k = 0;
  Vec2 planSize = inner;
  if (hasPlan) {
    world = CellsBox(*map, {0, 0, map->rows, map->cols});
    const Vec2 extent = world.max - world.min;
    k = std::min(inner.x / extent.x, inner.y / extent.y);
    planSize = extent * k;
  }
  GameObject& plan = CreateUiObject("Plan", &frame.transform());
  plan.GetComponent<RectTransform>()->Place({0.5f, 0.5f}, planSize);
  if (hasPlan) {
    for (const MapRect& r : map->floorRects) {
      const WorldBox box = CellsBox(*map, r);
      Backdrop("Floor", plan.transform(), kMapFloor, {0, 0}, (box.max - box.min) * k, (box.min - world.min) * k);
    }
  }

  Image& dot = Backdrop("Marker", plan.transform(), kMarker, {0.5f, 0.5f}, {18, 18});
  dot.shape = ImageShape::Circle;
  MinimapMarker& marker = dot.gameObject().AddComponent<MinimapMarker>();
  if (hasPlan) {
    // Measured from the plan's lower-left corner, centred on the player.
    RectTransform& rt = *dot.rectTransform();
    rt.anchorMin = rt.anchorMax = {0, 0};
    rt.pivot = {0.5f, 0.5f};
    marker.worldOrigin = world.min;
    marker.unitsPerWorld = k;
    marker.planSize = planSize;
  }
  return marker;
}

}  // namespace

HudRefs MakeHud(const MapData* map) {
  HudRefs hud;
  GameObject& canvas = MakeCanvas("Canvas");
  hud.canvas = canvas;
  Transform& root = canvas.transform();

  // First child: drawn first, so every control above takes its clicks before the look.
  Image& look = MakePanel("Panel", root, Color::clear());
  look.raycastTarget = true;
  hud.panel = look.gameObject();
  hud.touchField = look.gameObject().AddComponent<FixedTouchField>();

  // Under the controls: the way out of the vent (interact) must stay reachable.
  hud.ventScreen = MakeVentScreen(root);

  GameObject& ui = CreateUiObject("UI", &root);
  ui.GetComponent<RectTransform>()->Stretch();
  hud.ui = ui;
  Transform& controls = ui.transform();

  hud.joystick = MakeStick(controls).GetComponent<Joystick>();

  MakeBatteryIcon(controls);
  Slider& battery = MakeBar("Battery System", controls, {0, 1}, {380, 26}, {118, -43});
  battery.minValue = 0;
  battery.maxValue = 100;
  battery.SetValueWithoutNotify(100);
  hud.batterySlider = battery;

  hud.pagesText = MakeLabel("PagesQty", controls, "", 40, TextAnchor::MiddleLeft, {0, 1}, {700, 56}, {40, -92});

  hud.pauseButton = MakeIconButton<Button>("PauseBtn", controls, IconKind::Pause, {1, 1}, {110, 110}, {-30, -30});
  hud.interactButton =
      MakeIconButton<InteractButton>("InteractBtn", controls, IconKind::Hand, {1, 0}, {200, 200}, {-110, 100});
  // Beside the interact button rather than above it: on a 20:9 screen the canvas is
  // 966 units tall and a button above would run into the minimap.
  hud.flashlightButton =
      MakeIconButton<Button>("FlashlightBtn", controls, IconKind::Flashlight, {1, 0}, {150, 150}, {-340, 120});

  // Shown only where touch is used; the pause button stays, the mouse presses it too.
  TouchControls& touch = ui.AddComponent<TouchControls>();
  for (GameObject* control :
       {&hud.joystick->gameObject(), &hud.interactButton->gameObject(), &hud.flashlightButton->gameObject()})
    touch.Controls.push_back(control->AddComponent<CanvasGroup>());

  // The frame counter, shown only when switched on (the options title, pressed 5 times).
  Text& fps = MakeLabel("FPSCounter", controls, "", 30, TextAnchor::UpperLeft, {0, 1}, {420, 90}, {40, -160});
  fps.gameObject().AddComponent<UIFpsCounter>();

  // Sound captions at the bottom, between the stick and the buttons (1662 units wide at
  // 4:3: the stick ends at 410, the flashlight starts at 1172).
  GameObject& captions = CreateUiObject("SoundCaptions", &root);
  captions.GetComponent<RectTransform>()->Stretch();
  Text& captionLine =
      MakeLabel("CaptionLine", captions.transform(), "", 34, TextAnchor::MiddleCenter, {0.5f, 0}, {680, 50}, {0, 30});
  captionLine.gameObject().SetActive(false);
  captions.AddComponent<SoundCaptions>().Line = captionLine;
  hud.captionLine = captionLine;

  // Above the stick (which reaches 390 up) so that the two never meet on a narrow screen.
  Image& prompt = Backdrop("PickUpUI", root, kPrompt, {0.5f, 0}, {960, 110}, {0, 420});
  prompt.shape = ImageShape::RoundedRectangle;
  prompt.cornerRadius = 20;
  // Child 0 is where the prompts write.
  Text& promptText = MakeLabel("Text", prompt.transform(), "", 42, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {});
  promptText.GetComponent<RectTransform>()->Stretch();
  // On touch the prompt shows the interact button's hand where a keyboard's E would be.
  Image& hand = Backdrop("HandIcon", prompt.transform(), kControl, {0, 0.5f}, {84, 84}, {62, 0});
  hand.shape = ImageShape::Circle;
  hand.icon = IconKind::Hand;
  hand.iconColor = ui_look::kText;
  hand.gameObject().SetActive(false);
  prompt.gameObject().AddComponent<PromptControl>().HandIcon = hand.gameObject();
  prompt.gameObject().SetActive(false);
  hud.pickUpUI = prompt.gameObject();

  // 640 wide: at 4:3 the battery bar ends 320 units left of the centre.
  hud.zoneText = MakeLabel("ZoneText", root, "", 40, TextAnchor::UpperCenter, {0.5f, 1}, {640, 60}, {0, -30});

  hud.marker = MakeMinimap(root, map, hud.mapPanel);

  hud.inGameMenu = MakeInGameMenu(root);
  hud.finishedMenu = MakeFinishedMenu(root);
  return hud;
}
