/*
 * Builds the options panel: a dimmed layer, a window with four tabbed pages, and the buttons under
 * them. MakeOptionsPanel makes the message line and the empty pages first, lets one function fill
 * each page, then wires the tabs and hides the whole panel. Small helpers place a widget by its
 * row number, so the pages share one grid. A change travels one of two ways: to a handler of
 * MenuInGame, or straight into a preference with an optional function that applies it. Widgets get
 * their starting values before their handlers are attached, so building the panel writes no
 * preference through them.
 */
#include "scenes/prefabs_options.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/player_options.h"
#include "core/preference_keys.h"
#include "menus/control_options.h"
#include "menus/fps_toggle.h"
#include "menus/key_rebind_button.h"
#include "menus/language_button.h"
#include "menus/menu_in_game.h"
#include "menus/music_switch.h"
#include "menus/sens_settings.h"
#include "platform/controls.h"
#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/render.h"
#include "scenes/prefabs_ui.h"
#include "scenes/touch_controls.h"

namespace {

// The panel is laid out for the smallest canvas the game meets: 1662 units wide at 4:3
// and 966 tall at 20:9 (the canvas matches width and height half and half). Edges, from
// the window's centre: title 330..410, tabs 256..320, rows from 240 down to -228 (seven
// of them), the message -310..-266, the buttons -410..-318.
constexpr Vec2 kPanelSize{1500, 920};
// Row n is centred at 210 - 68n: row 0 at 210, row 6 at -198. With widgets 60 high that fills 240
// down to -228, so an eighth row would run into the message line.
constexpr float kPageTop = 210;  // centre of the first row, from the panel's centre
constexpr float kRowStep = 68;
constexpr float kLabelX = -330;
constexpr float kWidgetX = 330;
// Centred on 330, a widget spans x from 50 to 610, and the 620 wide label on its left ends at -20.
constexpr Vec2 kWidgetSize{560, 60};
constexpr Color kOn{0.62f, 0.08f, 0.08f, 1};

float RowY(int row) { return kPageTop - kRowStep * static_cast<float>(row); }

void RowLabel(Transform& page, int row, const std::string& text) {
  MakeLabel("Label", page, text, 34, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {620, 60}, {kLabelX, RowY(row)});
}

Toggle& MakeToggle(std::string name, Transform& page, int row, const std::string& label) {
  RowLabel(page, row, label);
  // The box is centred at 330 - 280 + 30 = 80, so it spans 50 to 110 and its left edge lines up
  // with the sliders and dropdowns of the other rows.
  Image& box = MakePanel(std::move(name), page, ui_look::kBarBack, {0.5f, 0.5f}, {60, 60},
                         {kWidgetX - kWidgetSize.x / 2 + 30, RowY(row)});
  box.shape = ImageShape::RoundedRectangle;
  box.cornerRadius = 10;
  Image& check = MakePanel("Checkmark", box.transform(), kOn, {0.5f, 0.5f}, {40, 40});
  check.shape = ImageShape::RoundedRectangle;
  check.cornerRadius = 6;
  check.icon = IconKind::Check;
  check.iconColor = ui_look::kText;
  // The mark lies over the box. It takes no clicks itself, so they reach the box, which carries
  // the Toggle.
  check.raycastTarget = false;
  Toggle& toggle = box.gameObject().AddComponent<Toggle>();
  toggle.graphic = check.gameObject();
  return toggle;
}

// The number beside a slider, redrawn when the value changes however it changed.
class SliderValueLabel final : public Component {
 public:
  Ref<Slider> slider;
  const char* format = "{0:.2f}";

  void Update() override {
    const Slider* s = slider.get();
    Text* text = GetComponent<Text>();
    // Comparing on each update, instead of listening to onValueChanged, also catches values set
    // with SetValueWithoutNotify.
    if (!s || !text || s->value() == shown_) return;
    shown_ = s->value();
    text->text = Format(format, shown_);
  }

 private:
  // Far outside the range of the sliders here, so the first update always writes the text.
  float shown_ = -1e30f;
};

Slider& MakeSlider(std::string name, Transform& page, int row, const std::string& label, float lo, float hi,
                   float value, const char* format = "{0:.2f}") {
  RowLabel(page, row, label);
  constexpr float kValueWidth = 110;
  // The bar gives up 110 for the number and 20 for a gap: it is 430 wide, centred at 265, and
  // spans 50 to 480. The number takes 500 to 610, so both together fill the usual widget width.
  Image& back = MakePanel(std::move(name), page, ui_look::kBarBack, {0.5f, 0.5f},
                          {kWidgetSize.x - kValueWidth - 20, 24}, {kWidgetX - (kValueWidth + 20) / 2, RowY(row)});
  back.shape = ImageShape::RoundedRectangle;
  back.cornerRadius = 12;
  Image& fill = MakePanel("Fill", back.transform(), ui_look::kPrimary);
  fill.shape = ImageShape::RoundedRectangle;
  fill.cornerRadius = 12;
  // Fill and handle let the pointer through to the bar, which is the object with the Slider on it.
  fill.raycastTarget = false;
  Image& handle = MakePanel("Handle", back.transform(), ui_look::kText, {0, 0.5f}, {44, 44});
  handle.shape = ImageShape::Circle;
  handle.raycastTarget = false;
  Slider& slider = back.gameObject().AddComponent<Slider>();
  slider.minValue = lo;
  slider.maxValue = hi;
  slider.fillRect = Ref<RectTransform>(fill.GetComponent<RectTransform>());
  slider.handleRect = Ref<RectTransform>(handle.GetComponent<RectTransform>());
  // The caller adds its handler only after this returns, so placing the stored value can't write
  // it back or apply it again.
  slider.SetValueWithoutNotify(value);
  Text& number = MakeLabel("Value", page, "", 30, TextAnchor::MiddleRight, {0.5f, 0.5f}, {kValueWidth, 56},
                           {kWidgetX + kWidgetSize.x / 2 - kValueWidth / 2, RowY(row)});
  SliderValueLabel& shown = number.gameObject().AddComponent<SliderValueLabel>();
  shown.slider = slider;
  shown.format = format;
  return slider;
}

// Selects no option itself: a caller that knows the starting index sets it afterwards, as the
// touch controls row does.
Dropdown& MakeDropdown(std::string name, Transform& page, int row, const std::string& label,
                       const std::vector<std::string>& options) {
  RowLabel(page, row, label);
  return MakeDropdownBox(std::move(name), page, options, kWidgetSize, {kWidgetX, RowY(row)}, 32, 56);
}

// Calls the menu's `handler` (while the menu lives) whenever the widget's value changes.
template <class Widget>
void CallOnChange(Widget& widget, const Ref<MenuInGame>& m, void (MenuInGame::*handler)()) {
  // The new value is dropped, whether bool, float or int, which lets one template serve toggles,
  // sliders and dropdowns. The handler is called without it.
  widget.onValueChanged.Add([m, handler](auto) {
    if (MenuInGame* menu = m.get()) (menu->*handler)();
  });
}

// The page stretches over its parent, so its centre is the window's centre and the row positions
// hold on each page, even though the pages sit one level deeper.
Transform& MakePage(std::string name, Transform& panel) {
  GameObject& page = CreateUiObject(std::move(name), &panel);
  page.GetComponent<RectTransform>()->Stretch();
  return page.transform();
}

// The extra sliders write their preference and apply it at once.
void BindFloatPref(Slider& slider, PrefKey<float> key, void (*apply)(float)) {
  slider.onValueChanged.Add([key, apply](float v) {
    WritePref(key, v);
    // Null for the sensitivity scales, where storing the preference is all that happens here.
    if (apply) apply(v);
  });
}

// Flags are stored as the integers 1 and 0, the form the music row also compares against.
void BindFlagPref(Toggle& toggle, PrefKey<int> key) {
  toggle.onValueChanged.Add([key](bool on) { WritePref(key, on ? 1 : 0); });
}

// The fullscreen toggle and the four dropdowns report to the menu and are stored in its fields.
// Brightness and field of view bypass it and are bound to their preferences.
void BuildGraphicsPage(Transform& page, MenuInGame& menu) {
  const Ref<MenuInGame> m(menu);
  Toggle& fullscreen = MakeToggle("Fullscreen", page, 0, Tr("OptFullscreen"));
  fullscreen.SetIsOnWithoutNotify(Screen::fullScreen());
  CallOnChange(fullscreen, m, &MenuInGame::OnFullscreenToggle);
  menu.fullscreenToggle = fullscreen;

  // The display's own modes; the dropdown offers exactly these.
  menu.resolutions = Screen::resolutions();
  std::vector<std::string> modes;
  // One label per mode in the same order, so option i means menu.resolutions[i]. Sorting or
  // filtering only one of the two lists would select the wrong mode.
  for (const Resolution& r : menu.resolutions) modes.push_back(Format("{0} × {1}", r.width, r.height));
  Dropdown& resolution = MakeDropdown("Resolution", page, 1, Tr("OptResolution"), modes);
  CallOnChange(resolution, m, &MenuInGame::OnResolutionChange);
  menu.resolutionDropdown = resolution;

  Dropdown& vsync =
      MakeDropdown("VSync", page, 2, Tr("OptVSync"), {Tr("VSyncOff"), Tr("VSyncEvery"), Tr("VSyncSecond")});
  CallOnChange(vsync, m, &MenuInGame::OnVSyncChange);
  menu.vSyncDropdown = vsync;

  // The dropdown reports a position, not a sample count: 0 is off, and 1, 2 and 3 stand for 2×, 4×
  // and 8×.
  Dropdown& aa = MakeDropdown("AntiAliasing", page, 3, Tr("OptAntiAliasing"), {Tr("AAOff"), "2×", "4×", "8×"});
  CallOnChange(aa, m, &MenuInGame::OnAntialiasingChange);
  menu.antialiasingDropdown = aa;

  Dropdown& texture =
      MakeDropdown("TextureQuality", page, 4, Tr("OptTextures"), {Tr("TexFull"), Tr("TexHalf"), Tr("TexQuarter")});
  CallOnChange(texture, m, &MenuInGame::OnTextureQualityChange);
  menu.textureQualityDropdown = texture;

  Slider& brightness = MakeSlider("Brightness", page, 5, Tr("OptBrightness"), player_options::kMinBrightness,
                                  player_options::kMaxBrightness, player_options::Brightness());
  // The function has to stay without captures, because BindFloatPref takes a plain function
  // pointer.
  BindFloatPref(brightness, keys::kBrightness, [](float v) { QualitySettings::SetBrightness(v); });

  Slider& fov = MakeSlider("FieldOfView", page, 6, Tr("OptFieldOfView"), player_options::kMinFieldOfView,
                           player_options::kMaxFieldOfView, player_options::FieldOfView(), "{0:.0f}°");
  // Whole degrees only, to agree with the label, which shows no decimals.
  fov.wholeNumbers = true;
  BindFloatPref(fov, keys::kFieldOfView, [](float v) {
    // With no main camera at that moment, only the preference changes.
    if (Camera* camera = Camera::main()) camera->fieldOfView = v;
  });
}

void BuildSoundPage(Transform& page, MenuInGame& menu) {
  const Ref<MenuInGame> m(menu);
  // Starts at the volume of the menu's map audio, or at full when the menu has none.
  Slider& volume =
      MakeSlider("MusicVolume", page, 0, Tr("OptMusicVolume"), 0, 1, menu.MapAudio ? menu.MapAudio->volume() : 1.0f);
  CallOnChange(volume, m, &MenuInGame::OnMusicVolumeChange);
  menu.musicVolumeSlider = volume;

  Toggle& music = MakeToggle("Music", page, 1, Tr("OptMusic"));
  // The switch and the muting live on an object that is always active, beside the panel:
  // the panel stays hidden until opened, and a switch inside it would make its first-run
  // set-up ("Music" on) only then, leaving the level's music muted until the player
  // looked at the options.
  GameObject& holder = GameObject::Create("MusicSwitch");
  MusicSwitchButton& musicSwitch = holder.AddComponent<MusicSwitchButton>();
  musicSwitch.Toggle = music;
  MusicSwitcher& switcher = holder.AddComponent<MusicSwitcher>();
  // The menu's own source comes first, and an object named "Map Sound" is looked up only without
  // it. If neither gives a source, the list stays empty.
  if (AudioSource* mapAudio = menu.MapAudio.get()) switcher.AudioSources.emplace_back(*mapAudio);
  else if (GameObject* mapSound = Find("Map Sound"))
    if (AudioSource* source = mapSound->GetComponent<AudioSource>()) switcher.AudioSources.emplace_back(*source);
  // The toggle starts as stored, or on before the first set-up has run.
  music.SetIsOnWithoutNotify(ReadPref(keys::kMusic, 0) == 1 || ReadPref(keys::kFirstSetup, 0) != 1);

  Toggle& captions = MakeToggle("SoundCaptions", page, 2, Tr("OptCaptions"));
  captions.SetIsOnWithoutNotify(player_options::SoundCaptions());
  BindFlagPref(captions, keys::kSoundCaptions);

  Toggle& fewer = MakeToggle("FewerScares", page, 3, Tr("OptFewerScares"));
  fewer.SetIsOnWithoutNotify(player_options::FewerScares());
  BindFlagPref(fewer, keys::kFewerScares);

  RowLabel(page, 4, Tr("OptLanguage"));
  // Each language is written in its own words and not passed through Tr, so players can find
  // theirs whatever language is showing.
  const std::array<std::pair<Languages, const char*>, 3> languages{
      {{Languages::Eng, "English"}, {Languages::Ru, "Русский"}, {Languages::Es, "Español"}}};
  // Three buttons of 180 with gaps of 10 make 560, exactly the widget width. Their centres fall at
  // 140, 330 and 520, so a fourth needs a narrower size.
  const float width = 180;
  for (size_t i = 0; i < languages.size(); ++i) {
    const float x = kWidgetX - kWidgetSize.x / 2 + width / 2 + static_cast<float>(i) * (width + 10);
    // These names follow the order of the array above, so the two must be changed together. The
    // highlight is worked out once, while the panel is built.
    const bool current = I18n().CurrentLanguage() == std::string_view(i == 0   ? "English"
                                                                      : i == 1 ? "Russian"
                                                                               : "Spanish");
    Button& b = MakeButton(std::string("Lang") + std::to_string(i), page, languages[i].second,
                           current ? ui_look::kPrimary : ui_look::kSecondary, {0.5f, 0.5f}, {width, 60}, {x, RowY(4)});
    b.GetComponentInChildren<Text>()->fontSize = 30;
    b.gameObject().AddComponent<LanguageButton>().Language = languages[i].first;
  }
  MakeLabel("LanguageNote", page, Tr("OptLanguageNote"), 26, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {560, 50},
            {kWidgetX, RowY(5) + 12});
}

void BuildControlsPage(Transform& page) {
  GameObject& senseObject = CreateUiObject("Sensitivity", &page);
  Slider& sens =
      MakeSlider("SensSlider", page, 0, Tr("OptSensitivity"), 0.02f, 1.0f, player_options::Sensitivity(0.15f));
  // This slider isn't bound to a preference here: it is handed to SensSettings, which sits on an
  // object of its own.
  SensSettings& settings = senseObject.AddComponent<SensSettings>();
  settings.Slider = sens;

  Slider& horizontal =
      MakeSlider("SensHorizontal", page, 1, Tr("OptSensHorizontal"), player_options::kMinSensScale,
                 player_options::kMaxSensScale, player_options::SensitivityScaleHorizontal(), "{0:.2f}×");
  BindFloatPref(horizontal, keys::kSensHorizontal, nullptr);
  Slider& vertical = MakeSlider("SensVertical", page, 2, Tr("OptSensVertical"), player_options::kMinSensScale,
                                player_options::kMaxSensScale, player_options::SensitivityScaleVertical(), "{0:.2f}×");
  BindFloatPref(vertical, keys::kSensVertical, nullptr);

  Toggle& invert = MakeToggle("InvertLook", page, 3, Tr("OptInvertLook"));
  invert.SetIsOnWithoutNotify(player_options::InvertLook());
  BindFlagPref(invert, keys::kInvertLook);

  Slider& deadZone =
      MakeSlider("DeadZone", page, 4, Tr("OptDeadZone"), 0, player_options::kMaxDeadZone, Controls::deadZone());
  // The slider starts from the value Controls holds now, and each change goes to both the
  // preference and Controls.
  BindFloatPref(deadZone, keys::kStickDeadZone, [](float v) { Controls::SetDeadZone(v); });

  Dropdown& touch = MakeDropdown("TouchControls", page, 5, Tr("OptTouchControls"),
                                 {Tr("TouchControlsAuto"), Tr("TouchControlsShown"), Tr("TouchControlsHidden")});
  // The mode's number doubles as the option's index and is what gets stored, so the three labels
  // must keep the order of the mode values.
  touch.SetValueWithoutNotify(static_cast<int>(ReadTouchControlsMode()));
  touch.onValueChanged.Add([](int mode) {
    // Written first, because the controls on screen then read the preference back.
    WritePref(keys::kTouchControls, mode);
    // The match under the panel takes it at once.
    if (TouchControls* hud = FindObjectOfType<TouchControls>()) hud->ReadPreference();
  });
}

void BuildKeysPage(Transform& page, Text& message) {
  // Cells are 220 wide and 240 apart, which leaves gaps of 20: they span -50 to 170, 190 to 410
  // and 430 to 650.
  const float columns[3] = {60, 300, 540};
  const char* heads[3] = {"KeyFirst", "KeySecond", "KeyPad"};
  for (int c = 0; c < 3; ++c)
    MakeLabel("Head", page, Tr(heads[c]), 28, TextAnchor::MiddleCenter, {0.5f, 0.5f}, {220, 50}, {columns[c], RowY(0)});
  // Relies on the actions being numbered from zero without holes, with Count last. Row 0 holds the
  // headings, so the seven rows have room for six actions.
  for (int a = 0; a < static_cast<int>(ControlAction::Count); ++a) {
    const auto action = static_cast<ControlAction>(a);
    const int row = a + 1;
    MakeLabel("Action", page, control_options::ActionLabel(action), 32, TextAnchor::MiddleLeft, {0.5f, 0.5f}, {480, 56},
              {-430, RowY(row)});
    for (int slot = 0; slot < 3; ++slot) {
      // Named after the action and slot, so an action's third cell ends in "_2". The text starts
      // empty, and the label is handed to KeyRebindButton below.
      Button& cell = MakeButton(std::string(Controls::ActionName(action)) + "_" + std::to_string(slot), page, "",
                                ui_look::kSecondary, {0.5f, 0.5f}, {220, 58}, {columns[slot], RowY(row)});
      Text* label = cell.GetComponentInChildren<Text>();
      label->fontSize = 30;
      KeyRebindButton& rebind = cell.gameObject().AddComponent<KeyRebindButton>();
      rebind.Action = action;
      rebind.Slot = slot;
      rebind.Label = label;
      // All cells share the one message line at the bottom of the window.
      rebind.Message = message;
    }
  }
  // Spans x from -670 to -290 in the heading row, so its left edge lines up with the action labels
  // below.
  Button& reset =
      MakeButton("ResetKeys", page, Tr("ResetKeys"), ui_look::kSecondary, {0.5f, 0.5f}, {380, 58}, {-480, RowY(0)});
  reset.GetComponentInChildren<Text>()->fontSize = 30;
  const Ref<Text> msg(message);
  reset.onClick.Add([msg] {
    control_options::ResetBindings();
    // A reset can change any binding, so every cell found is refreshed, and a message left from an
    // earlier attempt is cleared.
    for (KeyRebindButton* cell : FindObjectsOfType<KeyRebindButton>()) cell->Refresh();
    if (msg) msg->text.clear();
  });
}

}  // namespace

GameObject& MakeOptionsPanel(Transform& canvas, MenuInGame& menu) {
  // Over the whole screen, so nothing of the match below takes a click.
  Image& layer = MakePanel("OptionsPanel", canvas, Color{0, 0, 0, 0.72f});
  GameObject& panel = layer.gameObject();
  Image& window = MakePanel("Window", layer.transform(), ui_look::kPanel, {0.5f, 0.5f}, kPanelSize);
  window.shape = ImageShape::RoundedRectangle;
  window.cornerRadius = 28;
  Transform& root = window.transform();

  // The title is also the hidden frame-counter switch.
  Button& title = MakeButton("Title", root, Tr("Options"), ui_look::kPanel, {0.5f, 1}, {600, 80}, {0, -50});
  title.GetComponentInChildren<Text>()->fontSize = 56;
  FPSToggle& fpsToggle = title.gameObject().AddComponent<FPSToggle>();
  fpsToggle.Button = title;
  // Looked up once, now: if the scene has no such object yet, the toggle's counter stays unset.
  if (GameObject* counter = Find("FPSCounter")) fpsToggle.FPSCounter = counter;

  // Measured from the window's bottom edge at -460: 150 up gives -310, and the height of 44 ends
  // at -266, just clear of the last row. It is made before the pages because the key cells need
  // it.
  Text& message = MakeLabel("Message", root, "", 30, TextAnchor::MiddleCenter, {0.5f, 0}, {1400, 44}, {0, 150});
  message.color = Color{1.0f, 0.55f, 0.45f, 1};

  Transform& pages = MakePage("Pages", root);
  Transform& graphics = MakePage("Graphics", pages);
  Transform& sound = MakePage("Sound", pages);
  Transform& controls = MakePage("Controls", pages);
  Transform& keysPage = MakePage("Keys", pages);
  BuildGraphicsPage(graphics, menu);
  BuildSoundPage(sound, menu);
  BuildControlsPage(controls);
  BuildKeysPage(keysPage, message);

  // Tabs: one page at a time.
  const std::array<std::pair<const char*, Transform*>, 4> tabs{
      {{"TabGraphics", &graphics}, {"TabSound", &sound}, {"TabControls", &controls}, {"TabKeys", &keysPage}}};
  // Both lists follow the order of `tabs`, so one index means the same tab and page in each.
  std::vector<Ref<GameObject>> pageRefs;
  std::vector<Ref<Image>> tabImages;
  for (const auto& t : tabs) pageRefs.emplace_back(t.second->gameObject());
  const float tabWidth = 330;
  for (size_t i = 0; i < tabs.size(); ++i) {
    // Four tabs sit evenly about the centre, at -519, -173, 173 and 519.
    const float x = (static_cast<float>(i) - 1.5f) * (tabWidth + 16);
    Button& tab = MakeButton(tabs[i].first, root, Tr(tabs[i].first), i == 0 ? ui_look::kPrimary : ui_look::kSecondary,
                             {0.5f, 1}, {tabWidth, 64}, {x, -140});
    tab.GetComponentInChildren<Text>()->fontSize = 32;
    tabImages.emplace_back(*tab.GetComponent<Image>());
  }
  // A second loop, because each handler copies both lists. Attached in the loop above, the first
  // tab's copy would hold only its own image and could not recolour the others.
  for (size_t i = 0; i < tabs.size(); ++i) {
    // Found again by name under the window, so tab names must stay unique there.
    Button* tab = root.Find(tabs[i].first)->GetComponent<Button>();
    const Ref<Text> msg(message);
    tab->onClick.Add([pageRefs, tabImages, i, msg] {
      // Sets every page and tab on each click instead of tracking the open one, so clicking the
      // current tab changes nothing but the message.
      for (size_t j = 0; j < pageRefs.size(); ++j) {
        if (GameObject* p = pageRefs[j].get()) p->SetActive(j == i);
        if (Image* img = tabImages[j].get()) img->color = j == i ? ui_look::kPrimary : ui_look::kSecondary;
      }
      if (msg) msg->text.clear();
    });
  }
  // The graphics page stays active, matching the tab that was given the primary colour.
  sound.gameObject().SetActive(false);
  controls.gameObject().SetActive(false);
  keysPage.gameObject().SetActive(false);

  const Ref<MenuInGame> m(menu);
  Button& apply = MakeButton("ApplyBtn", root, Tr("Apply"), ui_look::kPrimary, {0.5f, 0}, {400, 92}, {-440, 50});
  // Apply is when the record goes to disk: every option has already taken effect, and
  // the file keeps what the player settled on.
  apply.onClick.Add([m] {
    if (!m) return;
    m->SaveSettings();
    m->OnApplyButtonClick();
  });
  menu.applyButton = apply;
  Button& back = MakeButton("CloseBtn", root, Tr("Back"), ui_look::kSecondary, {0.5f, 0}, {400, 92}, {0, 50});
  // Goes straight to CloseOptions with no call to SaveSettings. Values already changed are not put
  // back by this handler.
  back.onClick.Add([m] {
    if (m) m->CloseOptions();
  });
  // The developer's page of the store (a setting).
  Button& more =
      MakeButton("MoreGamesBtn", root, Tr("MoreGames"), ui_look::kSecondary, {0.5f, 0}, {400, 92}, {440, 50});
  more.onClick.Add([m] {
    if (m) m->MoreGames();
  });

  // Hidden only once everything is built and wired. The menu reaches the panel through OptionsUI.
  panel.SetActive(false);
  menu.OptionsUI = panel;
  return panel;
}
