// The real window on a private Xvfb: SDL's events reach the game the way it reads them
// (keys, the mouse with y up, touches with small ids and their phases), and the display
// settings change the window.

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/input/controls_system.h"
#include "engine/render/gl_backend.h"
#include "engine/render/render_system.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "engine/window/window_system.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/input.h"
#include "platform/render.h"
#include "tests/fixtures/windowed_renderer.h"
#include "xvfb_server.h"

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(xvfb.Start("1280x720x24", error)) << error;
    engine = std::make_unique<Engine>();
    const WindowedRenderer windowed = InstallWindowedRenderer(*engine, {}, error);
    ASSERT_TRUE(windowed) << error;
    window = windowed.window;
    renderer = windowed.renderer;
    Frame();
  }

  void Frame() { engine->Tick(0.02); }

  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  static void Key(SDL_Scancode s, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = s;
    Push(e);
  }
  static void Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    Push(e);
  }

  LogCapture log;
  XvfbServer xvfb;
  std::unique_ptr<Engine> engine;
  WindowSystem* window = nullptr;
  render::RenderSystem* renderer = nullptr;
};

}  // namespace

TEST_F(WindowTest, KeysAndTheMouseArriveAsTheGameReadsThem) {
  Key(SDL_SCANCODE_E, true);
  Key(SDL_SCANCODE_W, true);
  Frame();
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::E));
  EXPECT_TRUE(Input::GetKey(KeyCode::W));
  Key(SDL_SCANCODE_E, false);
  Key(SDL_SCANCODE_AC_BACK, true);  // a phone's back button is Escape
  Frame();
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::E));
  EXPECT_TRUE(Input::backButtonDown());

  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.x = 100;
  m.motion.y = 20;  // near the top: high up in the game's coordinates
  m.motion.xrel = 5;
  m.motion.yrel = -3;  // moved up
  Push(m);
  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = SDL_BUTTON_RIGHT;
  Push(b);
  Frame();
  EXPECT_EQ(Input::mousePosition(), (Vec2{100, 700}));
  EXPECT_EQ(Input::mouseDelta(), (Vec2{5, 3}));
  EXPECT_TRUE(Input::GetMouseButtonDown(1));

  // Losing focus lets go of everything held.
  SDL_Event f{};
  f.type = SDL_WINDOWEVENT;
  f.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Push(f);
  Frame();
  EXPECT_FALSE(Input::GetKey(KeyCode::W));
  EXPECT_FALSE(Input::GetMouseButton(1));
}

TEST_F(WindowTest, TouchesKeepSmallIdsAndTheirPhases) {
  Finger(SDL_FINGERDOWN, 9001, 0.25f, 0.5f);
  Finger(SDL_FINGERDOWN, 777, 0.75f, 0.25f);
  Frame();
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
  EXPECT_EQ(Input::GetTouch(1).fingerId, 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(Input::GetTouch(1).position, (Vec2{960, 540}));

  Finger(SDL_FINGERMOTION, 9001, 0.3f, 0.5f);
  Frame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);
  EXPECT_NEAR(Input::GetTouch(0).deltaPosition.x, 64, 0.01f);

  Finger(SDL_FINGERUP, 9001, 0.3f, 0.5f);
  Frame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  Frame();
  ASSERT_EQ(Input::touchCount(), 1);
  // A new finger takes the freed id.
  Finger(SDL_FINGERDOWN, 31337, 0.1f, 0.1f);
  Frame();
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::GetTouch(1).fingerId, 0);
}

TEST_F(WindowTest, DisplaySettingsChangeTheWindow) {
  EXPECT_EQ(Screen::width(), 1280);
  EXPECT_EQ(Screen::height(), 720);
  const auto modes = Screen::resolutions();
  EXPECT_NE(std::find(modes.begin(), modes.end(), Resolution{1280, 720, modes.front().refreshRate}), modes.end());

  Screen::SetResolution(854, 480, false);
  Frame();
  EXPECT_EQ(Screen::width(), 854);
  EXPECT_EQ(Screen::height(), 480);
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;  // the last frame was drawn at the new size
  ASSERT_TRUE(renderer->backend()->ReadScreen(rgba, w, h));
  EXPECT_EQ(w, 854);

  Screen::SetFullScreen(true);
  Frame();
  EXPECT_TRUE(Screen::fullScreen());
  EXPECT_EQ(Screen::width(), 1280) << "full screen takes the whole (virtual) display";
  Screen::SetFullScreen(false);
  Frame();
  EXPECT_FALSE(Screen::fullScreen());

  QualitySettings::SetVSyncCount(0);
  Cursor::SetLockState(CursorLockMode::Locked);
  Frame();
  Cursor::SetLockState(CursorLockMode::None);
  Frame();
  EXPECT_EQ(log.Count(LogLevel::Error), 0u);
}

TEST_F(WindowTest, AGamepadsSticksAndButtonsReachTheControls) {
  engine->AddSystem(std::make_unique<ControlsSystem>(Bindings{}));
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  Frame();  // the pad is found and opened
  ASSERT_TRUE(log.Contains("WINDOW: gamepad")) << "connected";
  SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(stick, nullptr);
  // SDL's y grows downwards: pushed away from the player is negative there.
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, -32767);
  SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 0);
  SDL_JoystickUpdate();
  Frame();
  const Vec2 move = Controls::moveAxis();
  EXPECT_NEAR(move.x, 0, 0.01f);
  EXPECT_NEAR(move.y, 1, 0.01f);

  // The pad's B is a back button (the bindings say so), pressed as Escape.
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, 1);
  SDL_JoystickUpdate();
  Frame();
  Frame();  // the key it presses counts from the frame after the button
  EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_B, 0);
  SDL_JoystickUpdate();

  SDL_JoystickDetachVirtual(index);
  Frame();
  Frame();
  EXPECT_EQ(Controls::moveAxis(), (Vec2{0, 0})) << "a pad that goes away lets go of its stick";
}

TEST_F(WindowTest, ClosingTheWindowQuits) {
  SDL_Event q{};
  q.type = SDL_QUIT;
  Push(q);
  Frame();
  EXPECT_TRUE(window->closed());
  EXPECT_TRUE(engine->quitRequested());
}

// Focus lost or minimised is the desktop's background, and each way back must count
// (a window restored but still without focus is still away); a phone's own steps pass
// through as they are.
TEST_F(WindowTest, FocusMinimiseAndThePhonesStepsReachTheGameAsTheBackground) {
  const auto windowEvent = [&](SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = id;
    Push(e);
  };
  std::vector<AppEvent> heard;
  Application::lifecycleEvent().Add([&](AppEvent e) { heard.push_back(e); });

  windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  Frame();
  EXPECT_TRUE(Application::isInBackground());
  windowEvent(SDL_WINDOWEVENT_MINIMIZED);
  windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  Frame();
  EXPECT_TRUE(Application::isInBackground()) << "focused but minimised";
  windowEvent(SDL_WINDOWEVENT_RESTORED);
  Frame();
  EXPECT_FALSE(Application::isInBackground());
  EXPECT_EQ(heard, (std::vector<AppEvent>{AppEvent::WillEnterBackground, AppEvent::DidEnterBackground,
                                          AppEvent::WillEnterForeground, AppEvent::DidEnterForeground}));

  heard.clear();
  SDL_Event phone{};
  for (const Uint32 type : {SDL_APP_WILLENTERBACKGROUND, SDL_APP_DIDENTERBACKGROUND, SDL_APP_LOWMEMORY}) {
    phone.type = type;
    Push(phone);
  }
  Frame();
  EXPECT_EQ(heard,
            (std::vector<AppEvent>{AppEvent::WillEnterBackground, AppEvent::DidEnterBackground, AppEvent::LowMemory}));
  EXPECT_TRUE(Application::isInBackground());
}
