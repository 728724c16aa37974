// Input as the game reads it (platform/input.h) and its injection point
// (input_state.h). What is injected between two frames is latched at the start of the
// next one, so every hook of a frame sees the same keys.

#include <algorithm>
#include <cassert>
#include <cctype>
#include <string_view>

#include "engine/runtime/input_state.h"
#include "engine/runtime/runtime.h"

using runtime_detail::gRuntime;
using runtime_detail::InputData;
using runtime_detail::R;
using runtime_detail::TouchTrack;

namespace {

size_t KeyIndex(KeyCode key) { return static_cast<size_t>(key); }
// Guards the indexing of the key sets: injection ignores a key that fails this, and reading it
// gives false.
bool ValidKey(KeyCode key) { return key != KeyCode::None && KeyIndex(key) < InputData::kKeys; }

// Relies on the three mouse codes being consecutive, so button 2 gives Mouse2. Other buttons give
// None, which ValidKey rejects.
KeyCode MouseKey(int button) {
  if (button < 0 || button > 2) return KeyCode::None;
  return static_cast<KeyCode>(static_cast<int>(KeyCode::Mouse0) + button);
}

bool Ended(TouchPhase p) { return p == TouchPhase::Ended || p == TouchPhase::Canceled; }

// Indexed by KeyCode.
constexpr const char* kKeyNames[] = {
    "None",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "Alpha0",
    "Alpha1",
    "Alpha2",
    "Alpha3",
    "Alpha4",
    "Alpha5",
    "Alpha6",
    "Alpha7",
    "Alpha8",
    "Alpha9",
    "Space",
    "Return",
    "Escape",
    "Backspace",
    "Tab",
    "Delete",
    "LeftShift",
    "RightShift",
    "LeftControl",
    "RightControl",
    "LeftAlt",
    "RightAlt",
    "UpArrow",
    "DownArrow",
    "LeftArrow",
    "RightArrow",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "Mouse0",
    "Mouse1",
    "Mouse2",
};
// Catches a missing or extra name, but not two names in the wrong order.
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == static_cast<size_t>(KeyCode::Count), "one name per key");

// The casts matter: std::tolower is undefined for a negative char.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Runs once per Tick. The "since" values are copied and reset, while held and the mouse position
// persist. A key pressed and released between two frames reads down and up but not held in the
// next one, so a quick tap is not lost.
void InputData::Latch() {
  frameDown = downSince;
  frameUp = upSince;
  frameHeld = held;
  downSince.reset();
  upSince.reset();
  frameMousePosition = mousePosition;
  frameMotion = motionSince;
  motionSince = {};
  frameScroll = scrollSince;
  scrollSince = 0;

  // A touch that ended was seen for one frame; now it is gone.
  std::erase_if(tracks, [](const TouchTrack& t) { return Ended(t.latched) && !t.hasEvent; });
  frameTouches.clear();
  for (TouchTrack& t : tracks) {
    t.latched = t.hasEvent ? t.pending : TouchPhase::Stationary;
    // A touch that begins has no earlier position to measure from. Begun at x 10 and moved to 15
    // before the latch, it reads Began at 15 with delta 0; moved on to 18, it reads a delta of 3
    // in the next frame.
    const Vec2 delta = t.latched == TouchPhase::Began ? Vec2{} : t.position - t.latchedPosition;
    t.latchedPosition = t.position;
    t.hasEvent = false;
    frameTouches.push_back(Touch{t.fingerId, t.position, delta, t.latched});
  }
}

// ---------------------------------------------------------------------------
// Injection

void InputState::InjectKey(KeyCode key, bool down) {
  if (!ValidKey(key)) return;
  InputData& in = R().input;
  const size_t i = KeyIndex(key);
  if (down) {
    // Only a change of state makes an edge, so repeated downs for a held key give one "down", and
    // releasing a key that is not held gives no "up".
    if (!in.held[i]) in.downSince[i] = true;
    in.held[i] = true;
  } else {
    if (in.held[i]) in.upSince[i] = true;
    in.held[i] = false;
  }
}

void InputState::InjectMouseButton(int button, bool down) { InjectKey(MouseKey(button), down); }

void InputState::InjectMousePosition(Vec2 position) { R().input.mousePosition = position; }

// Adds up until the next latch, whereas a new mouse position replaces the last: motions of 3 and 4
// read as 7.
void InputState::InjectMouseMotion(Vec2 delta) { R().input.motionSince += delta; }

void InputState::InjectScroll(float delta) { R().input.scrollSince += delta; }

void InputState::InjectTouch(int fingerId, Vec2 position, TouchPhase phase) {
  InputData& in = R().input;
  auto it =
      std::find_if(in.tracks.begin(), in.tracks.end(), [&](const TouchTrack& t) { return t.fingerId == fingerId; });
  // The second case is a finger id used again before the latch has dropped its ended track: the
  // old track is replaced rather than continued.
  if (it == in.tracks.end() || (Ended(it->latched) && phase == TouchPhase::Began)) {
    if (it != in.tracks.end()) in.tracks.erase(it);
    // A finger the window never saw begin begins now.
    TouchTrack t;
    t.fingerId = fingerId;
    t.position = t.latchedPosition = position;
    // A first report of Moved is read as Began, but one of Ended or Canceled keeps its phase, so
    // the touch shows for one frame and goes.
    t.pending = Ended(phase) ? phase : TouchPhase::Began;
    // Not an ended phase, so ReleaseAll also cancels a touch that has not been latched yet.
    t.latched = TouchPhase::Began;
    t.hasEvent = true;
    in.tracks.push_back(t);
    return;
  }
  it->position = position;
  // A finger that began and moved within one frame still reads Began in it.
  const bool keepBegan = it->hasEvent && it->pending == TouchPhase::Began && !Ended(phase);
  // A reported Stationary is stored as Moved. Latch alone gives Stationary, to a finger with no
  // new report. An end replaces a pending Began, so a touch that begins and ends between two
  // frames reads only its end.
  if (!keepBegan) it->pending = phase == TouchPhase::Stationary ? TouchPhase::Moved : phase;
  it->hasEvent = true;
}

void InputState::ReleaseAll() {
  InputData& in = R().input;
  // Goes through InjectKey so that the released keys read "up" in the next frame. Mouse buttons
  // are keys here and are covered too.
  for (size_t i = 0; i < InputData::kKeys; ++i)
    if (in.held[i]) InjectKey(static_cast<KeyCode>(i), false);
  for (TouchTrack& t : in.tracks) {
    // Already shown as ended; a new event would make it end a second time.
    if (Ended(t.latched)) continue;
    t.pending = TouchPhase::Canceled;
    t.hasEvent = true;
  }
}

// ---------------------------------------------------------------------------
// Reading

bool Input::GetKey(KeyCode key) { return gRuntime && ValidKey(key) && gRuntime->input.frameHeld[KeyIndex(key)]; }
bool Input::GetKeyDown(KeyCode key) { return gRuntime && ValidKey(key) && gRuntime->input.frameDown[KeyIndex(key)]; }
bool Input::GetKeyUp(KeyCode key) { return gRuntime && ValidKey(key) && gRuntime->input.frameUp[KeyIndex(key)]; }
bool Input::GetMouseButton(int button) { return GetKey(MouseKey(button)); }
bool Input::GetMouseButtonDown(int button) { return GetKeyDown(MouseKey(button)); }
bool Input::GetMouseButtonUp(int button) { return GetKeyUp(MouseKey(button)); }
Vec2 Input::mousePosition() { return gRuntime ? gRuntime->input.frameMousePosition : Vec2{}; }
Vec2 Input::mouseDelta() { return gRuntime ? gRuntime->input.frameMotion : Vec2{}; }
float Input::mouseScrollDelta() { return gRuntime ? gRuntime->input.frameScroll : 0; }
int Input::touchCount() { return gRuntime ? static_cast<int>(gRuntime->input.frameTouches.size()) : 0; }
Touch Input::GetTouch(int index) {
  assert(gRuntime && index >= 0 && index < touchCount());
  return gRuntime->input.frameTouches[static_cast<size_t>(index)];
}

KeyCode KeyCodeFromName(const char* name) {
  if (!name) return KeyCode::None;
  // Starts after None, which is also the answer for null and for an unknown name. Case is ignored,
  // so "space" finds Space.
  for (size_t i = 1; i < static_cast<size_t>(KeyCode::Count); ++i)
    if (SameName(kKeyNames[i], name)) return static_cast<KeyCode>(i);
  return KeyCode::None;
}

// A code out of range reads "None", and the names of valid keys map back through KeyCodeFromName.
const char* KeyCodeName(KeyCode key) {
  const size_t i = KeyIndex(key);
  return i < static_cast<size_t>(KeyCode::Count) ? kKeyNames[i] : "None";
}
