#pragma once
// A small level for the controller's tests, laid out as the game's prefabs lay it out: a
// canvas with the movement stick ("MoveJoy") in the lower left and the look panel
// ("Canvas/Panel") over the right half of the 1280×720 headless screen, floors made of
// boxes, and the player: scale 6, so its 0.5 × 2 capsule stands 12 tall with radius 3,
// an audio source, and a camera child tagged "MainCamera".

#include <string>
#include <vector>

#include "engine/runtime/input_state.h"
#include "platform/audio.h"
#include "platform/controls.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "player/first_person_controller.h"
#include "player/fixed_touch_field.h"
#include "tests/fixtures/game_engine_fixture.h"

class PlayerSceneTest : public GameEngineTest {
 protected:
  // Screen pixels, origin bottom-left. The stick's centre is (200, 200), its radius 100.
  static constexpr UiRect kStickRect{100, 100, 200, 200};
  static constexpr Vec2 kStickCentre{200, 200};
  static constexpr float kStickRadius = 100;
  static constexpr UiRect kPanelRect{640, 0, 640, 720};
  static constexpr float kWalkSpeed = 40;
  // Fixed steps and frames are both 0.02 s in the fixture.
  static constexpr float kDt = 0.02f;

  // Made first, so the panel's drag of a frame is ready when the controller turns.
  void BuildUi(bool withStick = true, bool withPanel = true) {
    GameObject& canvasObject = GameObject::Create("Canvas");
    Canvas& canvas = canvasObject.AddComponent<Canvas>();
    canvas.scaleMode = CanvasScaleMode::ConstantPixelSize;
    canvasObject.AddComponent<RectTransform>();
    if (withPanel) {
      GameObject& p = UiBox("Panel", kPanelRect, canvasObject.transform());
      p.AddComponent<Image>().color = Color::clear();
      panel = &p.AddComponent<FixedTouchField>();
    }
    if (withStick) {
      GameObject& s = UiBox("MoveJoy", kStickRect, canvasObject.transform());
      s.AddComponent<Image>().shape = ImageShape::Circle;
      stick = &s.AddComponent<FixedJoystick>();
      CreateUiObject("Handle", &s.transform()).AddComponent<Image>();
    }
  }

  static GameObject& Box(const std::string& name, Vec3 centre, Vec3 size) {
    GameObject& go = GameObject::Create(name);
    go.transform().SetPosition(centre);
    go.AddComponent<BoxCollider>().SetSize(size);
    return go;
  }
  // A floor whose top is at y = 0.
  static void Floor() { Box("Floor", {0, -1, 0}, {2000, 2, 2000}); }

  // Standing just above the floor at the default place.
  FirstPersonController& MakePlayer(Vec3 at = {0, 6.05f, 0}, std::vector<const AudioClip*> footsteps =
                                                                 AudioClips::Footsteps(FootstepSurface::Concrete)) {
    GameObject& p = GameObject::Create("Player");
    p.SetTag("Player");
    p.transform().SetPosition(at);
    p.transform().SetLocalScale({6, 6, 6});
    mover = &p.AddComponent<CharacterController>();
    audio = &p.AddComponent<AudioSource>();
    GameObject& c = GameObject::Create("FirstPersonCharacter", &p.transform());
    c.SetTag("MainCamera");
    c.transform().SetLocalPosition({0, 13.0f / 6.0f, 0});
    camera = &c.AddComponent<Camera>();
    FirstPersonController& f = p.AddComponent<FirstPersonController>();
    f.m_WalkSpeed = kWalkSpeed;
    f.m_RunSpeed = 2 * kWalkSpeed;
    f.m_StickToGroundForce = 10;
    f.m_GravityMultiplier = 2;
    f.m_StepInterval = 5;
    f.m_FootstepSounds = std::move(footsteps);
    f.m_LandSound = AudioClips::Get(ClipId::Land);
    fpc = &f;
    return f;
  }

  // The whole usual level, woken and standing: the landing is over.
  void StandardLevel() {
    BuildUi();
    Floor();
    MakePlayer();
    Frames(5);
  }

  // A finger put on the stick's centre and moved `offset` stick radii away (it may
  // leave the stick: the stick keeps following it). Takes two frames.
  void HoldStick(Vec2 offset) {
    InputState::InjectTouch(kStickFinger, kStickCentre, TouchPhase::Began);
    Frame();
    InputState::InjectTouch(kStickFinger, kStickCentre + offset * kStickRadius, TouchPhase::Moved);
    Frame();
  }
  void ReleaseStick() { InputState::InjectTouch(kStickFinger, kStickCentre, TouchPhase::Ended); }

  Vec3 PlayerPosition() const { return fpc->transform().position(); }
  // The camera's pitch up from the horizon, degrees.
  float CameraPitchUp() const {
    const Vec3 f = camera->transform().forward();
    return std::asin(Mathf::Clamp(f.y, -1.0f, 1.0f)) * Mathf::Rad2Deg;
  }
  // The player's heading, degrees clockwise from +z seen from above (+x is 90).
  float PlayerYaw() const {
    const Vec3 f = fpc->transform().forward();
    return std::atan2(f.x, f.z) * Mathf::Rad2Deg;
  }

  static constexpr int kStickFinger = 7;

  FixedTouchField* panel = nullptr;
  Joystick* stick = nullptr;
  FirstPersonController* fpc = nullptr;
  CharacterController* mover = nullptr;
  AudioSource* audio = nullptr;
  Camera* camera = nullptr;

 private:
  static GameObject& UiBox(const std::string& name, UiRect r, Transform& parent) {
    GameObject& go = CreateUiObject(name, &parent);
    go.GetComponent<RectTransform>()->Place({0, 0}, {r.width, r.height}, {r.x, r.y});
    return go;
  }
};
