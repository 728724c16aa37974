/*
 * Owns the SDL window, its GL context and one open gamepad at a time, and turns SDL events into
 * calls on the engine's input and lifecycle code. Open builds the window or undoes its own steps
 * and returns null; Attach then ties it to a presentation state, which receives the sizes and
 * supplies the cursor settings. PollEvents drains SDL's queue into a batch, dispatches it in order
 * and ends by settling pointer capture. Pointer positions leave here in drawable pixels with a
 * bottom-left origin, so the cached drawable size must be current before they are converted.
 */
#include "engine/window/window_system.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/input/gamepad_state.h"
#include "engine/runtime/app_lifecycle.h"
#include "engine/runtime/input_state.h"
#include "engine/window/touch_mouse_filter.h"
#include "platform/application.h"
#include "platform/controls.h"
#include "platform/format.h"
#include "platform/log.h"

namespace {

// Works on scancodes, so a binding follows a key's place on the keyboard, not the letter printed
// on it. The range cases need both enums to run in the same order without gaps: SDL_SCANCODE_C is
// two past SDL_SCANCODE_A and so becomes KeyCode::A + 2. Unmapped keys give None, which PollEvents
// drops.
KeyCode KeyOf(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (s - SDL_SCANCODE_A));
  // SDL numbers the digit row 1 to 9 and then 0, so 0 cannot join this range and has its own case
  // in the switch.
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha1) + (s - SDL_SCANCODE_1));
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (s - SDL_SCANCODE_F1));
  switch (s) {
    case SDL_SCANCODE_0: return KeyCode::Alpha0;
    case SDL_SCANCODE_SPACE: return KeyCode::Space;
    case SDL_SCANCODE_RETURN:
    // Both enter keys give one code, so letting go of either sends a release for Return even while
    // the other is still held.
    case SDL_SCANCODE_KP_ENTER: return KeyCode::Return;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK: return KeyCode::Escape;  // a phone's back button
    case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
    case SDL_SCANCODE_TAB: return KeyCode::Tab;
    case SDL_SCANCODE_DELETE: return KeyCode::Delete;
    case SDL_SCANCODE_LSHIFT: return KeyCode::LeftShift;
    case SDL_SCANCODE_RSHIFT: return KeyCode::RightShift;
    case SDL_SCANCODE_LCTRL: return KeyCode::LeftControl;
    case SDL_SCANCODE_RCTRL: return KeyCode::RightControl;
    case SDL_SCANCODE_LALT: return KeyCode::LeftAlt;
    case SDL_SCANCODE_RALT: return KeyCode::RightAlt;
    case SDL_SCANCODE_UP: return KeyCode::UpArrow;
    case SDL_SCANCODE_DOWN: return KeyCode::DownArrow;
    case SDL_SCANCODE_LEFT: return KeyCode::LeftArrow;
    case SDL_SCANCODE_RIGHT: return KeyCode::RightArrow;
    default: return KeyCode::None;
  }
}

// Count stands for "no such button": stick clicks and the guide button end there, and PollEvents
// tests for it before injecting.
GamepadButton ButtonOf(uint8_t b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return GamepadButton::A;
    case SDL_CONTROLLER_BUTTON_B: return GamepadButton::B;
    case SDL_CONTROLLER_BUTTON_X: return GamepadButton::X;
    case SDL_CONTROLLER_BUTTON_Y: return GamepadButton::Y;
    case SDL_CONTROLLER_BUTTON_BACK: return GamepadButton::Back;
    case SDL_CONTROLLER_BUTTON_START: return GamepadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return GamepadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return GamepadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return GamepadButton::DPadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return GamepadButton::DPadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return GamepadButton::DPadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return GamepadButton::DPadRight;
    default: return GamepadButton::Count;
  }
}

}  // namespace

// Keeps SDL's types out of the header. It has no destructor, so its handles are released by hand
// in Open's failure paths and in ~WindowSystem; a new handle needs adding to both.
struct WindowSystem::Impl {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  SDL_GameController* pad = nullptr;
  // The instance id that SDL puts in a pad's later events, not the device index it was opened by.
  // With no pad open it is -1.
  SDL_JoystickID padId = -1;
  // Remembers whether the gamepad subsystem started, so that it is quit only when its start
  // succeeded.
  bool padSubsystem = false;
  // The size in real pixels, cached by UpdateDrawableSize and used for converting mouse and touch
  // positions.
  int drawableW = 0, drawableH = 0;
  bool focused = true;
  bool minimized = false;
  bool away = false;  // what the game was last told: out of sight
  // The relative mouse mode last asked for; UpdateCapture compares against it.
  bool captured = false;
  int vSyncCount = 0;
  // SDL's finger ids are large and arbitrary; the game sees small ones, reused.
  std::array<SDL_FingerID, 10> fingers{};
  // An entry in `fingers` counts only while its flag here is set, so an old id left in a freed
  // slot matches nothing.
  std::array<bool, 10> fingerUsed{};
  TouchMouseFilter touchCopies;
  std::array<bool, 3> mouseHeld{};  // pressed through the filter; its release always passes
  std::vector<SDL_Event> batch;     // one poll's events, kept for the next

  // Returns the slot a finger already holds, or with `allocate` the lowest free one. With slots 0
  // and 1 in use, lifting the first finger frees 0 and the next touch gets 0 while the other keeps
  // 1. The result is -1 for an unknown finger without `allocate`, and for an eleventh finger at
  // once. Freeing the slot is the caller's job.
  int FingerSlot(SDL_FingerID id, bool allocate) {
    for (size_t i = 0; i < fingers.size(); ++i)
      if (fingerUsed[i] && fingers[i] == id) return static_cast<int>(i);
    if (!allocate) return -1;
    for (size_t i = 0; i < fingers.size(); ++i)
      if (!fingerUsed[i]) {
        fingerUsed[i] = true;
        fingers[i] = id;
        return static_cast<int>(i);
      }
    return -1;
  }

  // Window points to drawable pixels (they differ on high-density screens).
  Vec2 Scale() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // A window 1280 points wide with 2560 drawable pixels gives 2, so x = 100 becomes pixel 200. A
    // size of zero falls back to 1 instead of dividing by it.
    return {w > 0 ? static_cast<float>(drawableW) / static_cast<float>(w) : 1.0f,
            h > 0 ? static_cast<float>(drawableH) / static_cast<float>(h) : 1.0f};
  }

  // On the desktop a minimised window, or one that lost its focus, is the phone's
  // background: the player is not looking, so the match must not go on unseen.
  void UpdatePresence() {
    // Minimising often takes the focus too, giving two window events; the comparison with `away`
    // turns them into one background event. The foreground event waits until the window is both
    // restored and focused.
    const bool nowAway = minimized || !focused;
    if (nowAway == away) return;
    away = nowAway;
    AppLifecycle::Inject(away ? AppEvent::DidEnterBackground : AppEvent::DidEnterForeground);
  }

  void OpenPad(int deviceIndex) {
    // The first pad opened keeps its place; another one plugged in meanwhile is ignored.
    if (pad || !SDL_IsGameController(deviceIndex)) return;
    pad = SDL_GameControllerOpen(deviceIndex);
    if (!pad) return;
    // The device index can shift as pads come and go, so the instance id is fetched now for
    // matching later events.
    padId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    const char* name = SDL_GameControllerName(pad);
    Log::Info(Format("WINDOW: gamepad \"{0}\" connected", name ? name : "?"));
  }

  void ClosePad() {
    if (!pad) return;
    SDL_GameControllerClose(pad);
    pad = nullptr;
    padId = -1;
    // No later event will match padId, so GamepadState has to hear of the loss here.
    GamepadState::Disconnected();
    Log::Info("WINDOW: gamepad disconnected");
  }
};

WindowSystem::WindowSystem(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The order matters: hints before the video subsystem starts, GL attributes before the window, the
// window before its context. A failure releases what was acquired so far, in reverse. The error
// text is read before that cleanup, since further SDL calls may overwrite it.
std::unique_ptr<WindowSystem> WindowSystem::Open(const WindowOptions& options, std::string& error) {
  // A touch is a touch and a mouse is a mouse: each reaches the game once, with its own
  // kind of id.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // Keeps a full-screen window on screen when it loses focus; the focus event alone already counts
  // as being away.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // A phone's pause must not stop the event loop: the frames go on out of sight so that
  // an online match keeps its connection (Application::isInBackground()).
  SDL_SetHint(SDL_HINT_ANDROID_BLOCK_ON_PAUSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  // A gamepad is optional: a failure here is logged and the window still opens.
  impl->padSubsystem = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (!impl->padSubsystem) Log::Info(std::string("WINDOW: no gamepad support: ") + SDL_GetError());

  const bool es = options.api == render::GlApi::Es30;
  // SDL reads these attributes when it creates the window and context, so setting them later would
  // have no effect on this one. The request is ES 3.0 or 3.3 core.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  // High DPI is what allows the drawable size to exceed the window size, and so is the reason
  // Scale exists.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // Sizes below 64 are raised, so a requested width of 0 opens a window 64 points wide.
  impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  std::max(options.width, 64), std::max(options.height, 64), flags);
  if (!impl->window) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    if (impl->padSubsystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  impl->gl = SDL_GL_CreateContext(impl->window);
  if (!impl->gl) {
    error = std::string(es ? "no OpenGL ES 3.0 context: " : "no OpenGL 3.3 core context: ") + SDL_GetError();
    SDL_DestroyWindow(impl->window);
    if (impl->padSubsystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  SDL_GL_MakeCurrent(impl->window, impl->gl);
  // The constructor is private, out of make_unique's reach. From here on the destructor does the
  // releasing, so no manual cleanup follows.
  auto w = std::unique_ptr<WindowSystem>(new WindowSystem(std::move(impl)));
  // The swap interval belongs to the current context, so this has to come after
  // SDL_GL_MakeCurrent.
  w->ApplyVSync(options.vSyncCount);
  w->UpdateDrawableSize();
  return w;
}

// Undoes Open in reverse: the context goes before its window and the subsystems go last. SDL
// counts the starts and quits of a subsystem, so the gamepad's quit must be skipped if its start
// failed.
WindowSystem::~WindowSystem() {
  // Only when the engine never shut this down (a window that was never added): at
  // teardown the renderer, which owns the state, is destroyed first.
  if (state_ && state_->display.driver == this) state_->display.driver = nullptr;
  if (impl_->captured) SDL_SetRelativeMouseMode(SDL_FALSE);
  if (impl_->pad) SDL_GameControllerClose(impl_->pad);
  SDL_GL_DeleteContext(impl_->gl);
  SDL_DestroyWindow(impl_->window);
  if (impl_->padSubsystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Gives up the driver's place only if this window still holds it, so a driver installed since is
// left alone. With state_ null, size and capture updates skip the display state, and a second call
// does nothing.
void WindowSystem::Shutdown() {
  if (state_ && state_->display.driver == this) state_->display.driver = nullptr;
  state_ = nullptr;
}

// Keeps a plain pointer to `state`, so the state must outlive this window or Shutdown must run
// first.
void WindowSystem::Attach(render::PresentationState& state) {
  state_ = &state;
  render::DisplayState& d = state.display;
  d.driver = this;
  std::vector<Resolution> modes;
  // SDL answers with a negative number on failure; the first display is used then.
  const int display = std::max(SDL_GetWindowDisplayIndex(impl_->window), 0);
  // A failed count is negative, so the loop does not run, the list stays empty and the state's own
  // resolutions are kept.
  for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
    // SDL can list a size once per refresh rate. One entry per size is kept with the highest rate:
    // 1920x1080 at 60 and at 144 becomes a single entry at 144.
    auto same = std::find_if(modes.begin(), modes.end(),
                             [&](const Resolution& r) { return r.width == m.w && r.height == m.h; });
    if (same == modes.end()) {
      // SDL reports 0 for an unknown refresh rate; such a mode is entered as 60.
      modes.push_back({m.w, m.h, m.refresh_rate > 0 ? m.refresh_rate : 60});
    } else {
      same->refreshRate = std::max(same->refreshRate, m.refresh_rate);
    }
  }
  // Smallest area first, then the narrower: 1024x768 (786432) comes before 1280x720 (921600), and
  // 1200x1200 before 1600x900, whose areas are equal.
  std::sort(modes.begin(), modes.end(), [](const Resolution& a, const Resolution& b) {
    return a.width * a.height < b.width * b.height || (a.width * a.height == b.width * b.height && a.width < b.width);
  });
  if (!modes.empty()) d.resolutions = std::move(modes);
  // The desktop full-screen flag contains the bit of plain full screen, so this test holds for
  // either kind.
  d.fullScreen = (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  // Open set the interval before there was a state to record it in, so it is copied across now.
  d.vSyncCount = impl_->vSyncCount;
  UpdateDrawableSize();
  UpdateCapture();
}

// The published size is at least 1 each way, so an aspect ratio worked out from it cannot divide
// by zero. The cached copy keeps SDL's raw numbers.
void WindowSystem::UpdateDrawableSize() {
  SDL_GL_GetDrawableSize(impl_->window, &impl_->drawableW, &impl_->drawableH);
  if (state_) {
    state_->display.width = std::max(impl_->drawableW, 1);
    state_->display.height = std::max(impl_->drawableH, 1);
  }
}

// Works out the capture afresh from the controls, the lock state and the focus. Losing focus
// therefore frees the pointer, and regaining it takes the pointer back without the game asking
// again.
void WindowSystem::UpdateCapture() {
  bool wanted = Controls::lookCaptured();
  if (state_) wanted = wanted || state_->display.lockState == CursorLockMode::Locked;
  const bool capture = wanted && impl_->focused;
  if (capture != impl_->captured) {
    // Some servers (a virtual one among them) cannot warp the pointer; looking then
    // follows plain motion, which is still reported.
    SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE);
    impl_->captured = capture;
  }
  // Relative mode hides the cursor by itself, so the game's visibility setting is applied only
  // while the pointer is free.
  if (!impl_->captured && state_) SDL_ShowCursor(state_->display.cursorVisible ? SDL_ENABLE : SDL_DISABLE);
  // Confined keeps the pointer inside the window but lets it move as usual, unlike Locked, which
  // goes through relative mode above.
  if (state_)
    SDL_SetWindowGrab(impl_->window, state_->display.lockState == CursorLockMode::Confined ? SDL_TRUE : SDL_FALSE);
}

void WindowSystem::PollEvents() {
  Impl& m = *impl_;
  // Every frame: a touch screen can be plugged in (or a tablet docked) while the game runs.
  TouchScreenState::Report(SDL_GetNumTouchDevices() > 0);
  // The whole batch first, so that a touch's copy as a mouse press is known even when
  // it comes before the touch.
  m.batch.clear();
  // Must come before the first NoteFinger of this poll; the second pass then asks the filter about
  // mouse events by timestamp.
  m.touchCopies.BeginBatch();
  for (SDL_Event polled; SDL_PollEvent(&polled);) {
    m.batch.push_back(polled);
    if (polled.type == SDL_FINGERDOWN || polled.type == SDL_FINGERMOTION || polled.type == SDL_FINGERUP)
      m.touchCopies.NoteFinger(polled.tfinger.timestamp);
  }
  for (const SDL_Event& e : m.batch) {
    switch (e.type) {
      case SDL_QUIT:
        // SDL follows the closing of the last window with SDL_QUIT, so one click can reach both
        // this case and the window's own close case.
        closed_ = true;
        Application::Quit();
        break;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            closed_ = true;
            Application::Quit();
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          // One resize can send both events; the second merely reads the same size again.
          case SDL_WINDOWEVENT_RESIZED: UpdateDrawableSize(); break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // Set before UpdatePresence, which reads it, and before the UpdateCapture at the end
            // of the poll, which then frees the pointer.
            m.focused = false;
            // Keys let go while another window had them would stay down for ever.
            InputState::ReleaseAll();
            m.touchCopies.AllFingersUp();
            m.UpdatePresence();
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            m.focused = true;
            m.UpdatePresence();
            break;
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
            m.minimized = true;
            m.UpdatePresence();
            break;
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_SHOWN:
            // Being visible again is not enough: if the focus is still elsewhere, UpdatePresence
            // leaves the game away.
            m.minimized = false;
            m.UpdatePresence();
            break;
          default: break;
        }
        break;
      // A phone's own steps; a desktop never sends them.
      case SDL_APP_WILLENTERBACKGROUND: AppLifecycle::Inject(AppEvent::WillEnterBackground); break;
      case SDL_APP_DIDENTERBACKGROUND: AppLifecycle::Inject(AppEvent::DidEnterBackground); break;
      case SDL_APP_WILLENTERFOREGROUND: AppLifecycle::Inject(AppEvent::WillEnterForeground); break;
      case SDL_APP_DIDENTERFOREGROUND: AppLifecycle::Inject(AppEvent::DidEnterForeground); break;
      case SDL_APP_LOWMEMORY: AppLifecycle::Inject(AppEvent::LowMemory); break;
      case SDL_APP_TERMINATING:
        closed_ = true;
        Application::Quit();
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        // A held key sends repeated key-down events; letting them through would inject the same
        // press again and again.
        if (e.key.repeat) break;
        if (const KeyCode k = KeyOf(e.key.keysym.scancode); k != KeyCode::None)
          InputState::InjectKey(k, e.type == SDL_KEYDOWN);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) break;
        // The game counts left, right, middle as 0, 1, 2, whereas SDL numbers middle before right.
        // Extra buttons give -1 and are dropped.
        const int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                           : e.button.button == SDL_BUTTON_RIGHT  ? 1
                           : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                  : -1;
        if (button < 0) break;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        bool& held = m.mouseHeld[static_cast<size_t>(button)];
        // A press that copies a touch is dropped and `held` stays false, so its release is dropped
        // too if it also matches. If a real press got through, its release passes even when its
        // time matches a touch; otherwise the button would stay down.
        if (m.touchCopies.IsTouchCopy(e.button.timestamp) && !(held && !down)) break;
        held = down;
        InputState::InjectMouseButton(button, down);
        break;
      }
      case SDL_MOUSEMOTION: {
        if (e.motion.which == SDL_TOUCH_MOUSEID || m.touchCopies.IsTouchCopy(e.motion.timestamp)) break;
        // With a scale of 2 and a drawable height of 1440, SDL's y = 100 becomes 1440 - 200 =
        // 1240.
        const Vec2 s = m.Scale();
        // The game's screen has its origin at the bottom left, SDL's at the top left.
        InputState::InjectMousePosition({static_cast<float>(e.motion.x) * s.x,
                                         static_cast<float>(m.drawableH) - static_cast<float>(e.motion.y) * s.y});
        // Motion is a difference and has no origin, so it needs just the scale and the sign
        // turned.
        InputState::InjectMouseMotion(
            {static_cast<float>(e.motion.xrel) * s.x, -static_cast<float>(e.motion.yrel) * s.y});
        break;
      }
      case SDL_MOUSEWHEEL: {
        // The precise value keeps the fractions that touchpads and smooth wheels report. A flipped
        // direction means the system has already inverted the sign, so it is turned back.
        const float y = e.wheel.preciseY;
        InputState::InjectScroll(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -y : y);
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        // Only a finger going down may take a slot; motion or release of a finger without one is
        // ignored.
        const int id = m.FingerSlot(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
        if (id < 0) break;
        // SDL gives fingers as fractions of the window, so they are multiplied by the drawable
        // size without Scale. On 2560x1440, (0.25, 0.25) becomes (640, 1080).
        const Vec2 p{e.tfinger.x * static_cast<float>(m.drawableW),
                     (1.0f - e.tfinger.y) * static_cast<float>(m.drawableH)};
        const TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                                 : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                          : TouchPhase::Moved;
        InputState::InjectTouch(id, p, phase);
        if (e.type == SDL_FINGERDOWN) m.touchCopies.FingerDown();
        if (e.type == SDL_FINGERUP) m.touchCopies.FingerUp();
        // Freed after the Ended touch has gone out under this id, so a later finger in the same
        // batch can reuse it.
        if (e.type == SDL_FINGERUP) m.fingerUsed[static_cast<size_t>(id)] = false;
        break;
      }
      // `which` is a device index here but an instance id in the removal event. SDL also sends
      // this event for pads present at the start, so they are opened here too.
      case SDL_CONTROLLERDEVICEADDED: m.OpenPad(e.cdevice.which); break;
      case SDL_CONTROLLERDEVICEREMOVED:
        if (e.cdevice.which == m.padId) m.ClosePad();
        break;
      case SDL_CONTROLLERAXISMOTION: {
        if (e.caxis.which != m.padId) break;
        // SDL's axis runs from -32768 to 32767, so the lowest value divides to just under -1 and
        // is clamped.
        const float v = std::clamp(static_cast<float>(e.caxis.value) / 32767.0f, -1.0f, 1.0f);
        switch (e.caxis.axis) {
          case SDL_CONTROLLER_AXIS_LEFTX: GamepadState::InjectAxis(GamepadAxis::LeftX, v); break;
          // SDL's stick y grows downwards; the sign is turned so that up is positive.
          case SDL_CONTROLLER_AXIS_LEFTY: GamepadState::InjectAxis(GamepadAxis::LeftY, -v); break;
          case SDL_CONTROLLER_AXIS_RIGHTX: GamepadState::InjectAxis(GamepadAxis::RightX, v); break;
          case SDL_CONTROLLER_AXIS_RIGHTY: GamepadState::InjectAxis(GamepadAxis::RightY, -v); break;
          default: break;
        }
        break;
      }
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        if (e.cbutton.which != m.padId) break;
        if (const GamepadButton b = ButtonOf(e.cbutton.button); b != GamepadButton::Count)
          GamepadState::InjectButton(b, e.type == SDL_CONTROLLERBUTTONDOWN);
        break;
      default: break;
    }
  }
  // Runs after the batch so that a focus change in it, or a lock the game set since the last poll,
  // takes effect in this frame.
  UpdateCapture();
}

void WindowSystem::Present() { SDL_GL_SwapWindow(impl_->window); }

// Full screen takes the desktop's size; `width` and `height` are then used for the log line alone.
void WindowSystem::ApplyMode(int width, int height, bool fullScreen) {
  if (fullScreen) {
    // Grown to the desktop first: without a window manager (a bare X server, a kiosk)
    // the full-screen request alone leaves the window as it was while SDL reports the
    // desktop's size, and the picture fills only a corner.
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(std::max(SDL_GetWindowDisplayIndex(impl_->window), 0), &desktop) == 0) {
      SDL_SetWindowPosition(impl_->window, 0, 0);
      SDL_SetWindowSize(impl_->window, desktop.w, desktop.h);
    }
    SDL_SetWindowFullscreen(impl_->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    // Full screen is left first, so that the new size is given to an ordinary window.
    SDL_SetWindowFullscreen(impl_->window, 0);
    SDL_SetWindowSize(impl_->window, width, height);
  }
  // Reads the size back, since the window manager may grant something other than what was asked.
  UpdateDrawableSize();
  Log::Info(Format("WINDOW: {0}x{1} {2}", width, height, fullScreen ? "full screen" : "in a window"));
}

void WindowSystem::ApplyVSync(int count) {
  // Waiting for every second refresh is not offered everywhere; every refresh is the
  // next best thing.
  impl_->vSyncCount = count;
  // A refused 2 falls back to 1, while a refused 0 or 1 is left as it is. vSyncCount keeps the
  // number asked for in either case.
  if (SDL_GL_SetSwapInterval(count) != 0 && count > 1) SDL_GL_SetSwapInterval(1);
}

// The arguments are unused: UpdateCapture reads the visibility and lock from the attached state,
// so the new values must be stored there before this call.
void WindowSystem::ApplyCursor(bool, CursorLockMode) { UpdateCapture(); }
