// Script steps and state of the levels: where the player is, what the HUD says, how the
// doors stand, and checks of any dumped state (docs/scripts.md).

#include "app/script_steps_world.h"

#include <cmath>
#include <string>

#include "app/script_runner.h"
#include "platform/controls.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "player/first_person_controller.h"
#include "scenes/touch_controls.h"
#include "world/door.h"
#include "world/door_trigger.h"
#include "world/glitch_effect.h"

using nlohmann::json;

namespace {

// An array and not named members: in a path, index 0 is x, 1 is y and 2 is z, so
// "player.position.2" is the player's z.
json Vec(Vec3 v) { return json::array({v.x, v.y, v.z}); }

// Null without a player, which makes a path below it, such as "player.yaw", missing instead of
// zero. The members of the controller and of the mover appear only if the player has those
// components.
json PlayerState() {
  GameObject* player = FindWithTag("Player");
  if (!player) return nullptr;
  const Transform& t = player->transform();
  // The scale is how hiding shows: 1 high in a vent or locker, 6 out of it.
  json out = {{"position", Vec(t.position())}, {"yaw", t.eulerAngles().y}, {"scale", Vec(t.localScale())}};
  if (auto* fpc = player->GetComponent<FirstPersonController>()) {
    out["canMove"] = fpc->CanMove;
    out["moving"] = fpc->IsMoving();
    out["enabled"] = fpc->enabled();
  }
  if (auto* mover = player->GetComponent<CharacterController>()) out["grounded"] = mover->isGrounded();
  return out;
}

// The device the player used last, and whether the HUD shows its touch controls (null
// without a HUD).
json InputDeviceState() {
  const TouchControls* touch = FindObjectOfType<TouchControls>();
  return {{"device", Controls::DeviceName(Controls::lastDevice())},
          {"touchScreen", Controls::hasTouchScreen()},
          {"touchControls", touch ? json(touch->shown()) : json(nullptr)}};
}

// Null means no object was found, while "active": false means it is there but hidden. An object
// without a text widget gives an empty text.
json TextAt(const char* name) {
  GameObject* go = Find(name);
  if (!go) return nullptr;
  const Text* text = go->GetComponent<Text>();
  // The object's own text comes first, then one among its children; true includes inactive
  // children, so the text can be read even while it is hidden.
  if (!text) text = go->GetComponentInChildren<Text>(true);
  return {{"active", go->activeInHierarchy()}, {"text", text ? text->text : std::string()}};
}

// Null door references are left out, so the indexes in "panels" count the doors that exist and may
// differ from those in Doors.
json DoorState(const DoorTrigger& trigger) {
  json panels = json::array();
  for (const Ref<Door>& d : trigger.Doors)
    if (const Door* door = d.get())
      panels.push_back({{"open", door->Open}, {"opened", door->IsOpened}, {"blocked", door->IsBlocked}});
  return {{"name", trigger.gameObject().name()}, {"position", Vec(trigger.transform().position())}, {"panels", panels}};
}

// One entry for each doorway, in the order the scene search returns them, so
// "doors.0.panels.0.open" reads the first panel of the first one. To check the doorway the player
// stands at, "door" needs no index.
json DoorsState() {
  json out = json::array();
  for (DoorTrigger* trigger : FindObjectsOfType<DoorTrigger>()) out.push_back(DoorState(*trigger));
  return out;
}

// The doorway nearest to the player, with its distance.
json NearestDoorState() {
  GameObject* player = FindWithTag("Player");
  if (!player) return nullptr;
  const Vec3 p = player->transform().position();
  DoorTrigger* best = nullptr;
  float bestDistance = 0;
  for (DoorTrigger* trigger : FindObjectsOfType<DoorTrigger>()) {
    const Vec3 d = trigger->transform().position() - p;
    // Measured on the floor plan, leaving height out: a doorway 3 away in x, 4 in z and 10 up has
    // a distance of 5. Doorways on another storey can therefore be the nearest.
    const float distance = std::sqrt(d.x * d.x + d.z * d.z);
    // The first doorway is taken whatever its distance, as bestDistance means nothing until best
    // is set. On a tie the earlier one stays.
    if (!best || distance < bestDistance) {
      best = trigger;
      bestDistance = distance;
    }
  }
  if (!best) return nullptr;
  json out = DoorState(*best);
  out["distance"] = bestDistance;
  return out;
}

// The value at a dotted path ("player.position.2", "zone.text") of the named state.
const json* At(const json& root, const std::string& path) {
  // Walks down one part at a time: "player.position.2" goes to the member "player", then
  // "position", then element 2. The result points into root and is valid only as long as root is.
  // As dots separate the parts, a member whose name contains a dot can't be reached.
  const json* node = &root;
  size_t start = 0;
  // With <= a path ending in a dot still gets its last, empty part looked up, so "zone." is
  // missing instead of passing as "zone".
  while (start <= path.size()) {
    const size_t dot = path.find('.', start);
    const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (node->is_object()) {
      auto it = node->find(part);
      if (it == node->end()) return nullptr;
      node = &*it;
    } else if (node->is_array()) {
      // Only plain digits are an index; std::stoul alone would also take a sign, leading spaces or
      // trailing letters, and would throw on a part such as "text".
      if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return nullptr;
      const size_t i = std::stoul(part);
      if (i >= node->size()) return nullptr;
      node = &(*node)[i];
    } else {
      return nullptr;
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return node;
}

// {"expect": "zone.text", "contains": "Medbay", "timeout": 3}: waits until the value
// at the path of the registered state passes the check: "equals" (any value),
// "contains" (text), "at_least" / "at_most" (numbers). Fails with what it saw.
class ExpectStep final : public ScriptStep {
 public:
  ExpectStep(std::string path, json check, double timeout)
      : path_(std::move(path)), check_(std::move(check)), timeout_(timeout) {}

  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    // The part before the first dot names the state; without a dot, it is the whole path.
    const std::string stateName = path_.substr(0, path_.find('.'));
    // Probed anew on each Tick, so the check follows the game. The state is wrapped in an object
    // under its own name so that At can walk the full path, name included: "zone.text" is looked
    // up in {"zone": {...}}.
    const json state = {{stateName, ScriptRunner::ProbeState(stateName)}};
    const json* value = At(state, path_);
    // Tested before the timeout, so a value that becomes right on the last tick still passes. A
    // missing value doesn't pass, not even against "equals": null, but a state that is itself null
    // does: {"expect": "player", "equals": null} waits until there is no player.
    if (value && Passes(*value)) return StepStatus::Done;
    if (timeout_.Expired()) {
      reason = "\"" + path_ + "\" is " + (value ? value->dump() : std::string("missing")) + ", expected " +
               check_.dump() + " " + timeout_.Describe();
      return StepStatus::Failed;
    }
    return StepStatus::Running;
  }

 private:
  // Every check given must hold, so "at_least": 2 with "at_most": 5 accepts 2 to 5, both ends
  // included. The operands are read without a type test here because the "expect" factory has
  // already refused wrong ones.
  bool Passes(const json& v) const {
    // Compares exactly. A float from the game is widened to double, so 0.1f does not equal a
    // script's 0.1; for fractions use "at_least" and "at_most".
    if (auto it = check_.find("equals"); it != check_.end() && v != *it) return false;
    // A value that is not text fails this check instead of being converted; the number checks
    // below treat values that are not numbers the same way.
    if (auto it = check_.find("contains"); it != check_.end())
      if (!v.is_string() || v.get<std::string>().find(it->get<std::string>()) == std::string::npos) return false;
    if (auto it = check_.find("at_least"); it != check_.end())
      if (!v.is_number() || v.get<double>() < it->get<double>()) return false;
    if (auto it = check_.find("at_most"); it != check_.end())
      if (!v.is_number() || v.get<double>() > it->get<double>()) return false;
    return true;
  }
  std::string path_;
  json check_;
  StepTimeout timeout_;
};

// {"glitch": true}: the camera's glitch switched on (or off), as a damage volume does;
// {"glitch": {"intensity": 1, "flip": 0.5, "color": 1}} also sets its strengths.
class GlitchStep final : public ScriptStep {
 public:
  GlitchStep(json setting) : setting_(std::move(setting)) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    Camera* camera = Camera::main();
    GlitchEffect* glitch = camera ? camera->GetComponent<GlitchEffect>() : nullptr;
    if (!glitch) {
      reason = "the main camera has no glitch effect";
      return StepStatus::Failed;
    }
    // A plain true or false changes only the switch and leaves the strengths as they were.
    if (setting_.is_boolean()) {
      glitch->SetEnabled(setting_.get<bool>());
      return StepStatus::Done;
    }
    // The current strength is the default, so a member left out keeps its value: {"flip": 0.5}
    // changes the flip alone. The object form also switches the effect on, even when it is empty.
    glitch->intensity = setting_.value("intensity", glitch->intensity);
    glitch->flipIntensity = setting_.value("flip", glitch->flipIntensity);
    glitch->colorIntensity = setting_.value("color", glitch->colorIntensity);
    glitch->SetEnabled(true);
    return StepStatus::Done;
  }

 private:
  json setting_;
};

// {"teleport": [x, y, z], "yaw": 90}: a development shortcut that puts the player
// somewhere (a screenshot of a far corridor, say).
class TeleportStep final : public ScriptStep {
 public:
  TeleportStep(Vec3 position, float yaw) : position_(position), yaw_(yaw) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    GameObject* player = FindWithTag("Player");
    if (!player) {
      reason = "no player";
      return StepStatus::Failed;
    }
    // Yaw is in degrees around the vertical axis; pitch and roll become zero.
    player->transform().SetPositionAndRotation(position_, Quat::Euler(0, yaw_, 0));
    auto* fpc = player->GetComponent<FirstPersonController>();
    Transform* camera = player->transform().Find("Main Camera");
    // Has to follow the turn above: Init is given the transforms as they now stand, so that
    // looking around starts from the new yaw and not from the old one.
    if (fpc && camera) fpc->m_MouseLook.Init(player->transform(), *camera);
    // The move was made through the transform, so the physics is told at once and the next step
    // already finds the player in the new place.
    Physics::SyncTransforms();
    return StepStatus::Done;
  }

 private:
  Vec3 position_;
  float yaw_;
};

}  // namespace

// Makes the states and steps known to the script runner by name. The state functions run when a
// state is probed, so they can be registered before a level or a player exists.
void RegisterWorldScriptSteps() {
  ScriptRunner::RegisterState("player", PlayerState);
  ScriptRunner::RegisterState("input", InputDeviceState);
  ScriptRunner::RegisterState("zone", [] { return TextAt("ZoneText"); });
  ScriptRunner::RegisterState("prompt", [] { return TextAt("PickUpUI"); });
  ScriptRunner::RegisterState("doors", DoorsState);
  ScriptRunner::RegisterState("door", NearestDoorState);

  ScriptRunner::RegisterStepKind("expect", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    // A missing member becomes null here and is refused by the type test below, so missing and
    // wrongly typed arguments share one error.
    const json path = s.value("expect", json());
    if (!path.is_string() || path.get<std::string>().empty()) {
      error = "\"expect\" takes a state path such as \"zone.text\"";
      return nullptr;
    }
    json check = json::object();
    // Only these four members are copied, so other members of the step don't count as checks and
    // can't make up for a missing one.
    for (const char* k : {"equals", "contains", "at_least", "at_most"})
      if (s.contains(k)) check[k] = s[k];
    // An empty check is refused because Passes would accept any value with it. "equals" has no
    // type test, as any JSON value can be compared.
    if (check.empty() || (check.contains("contains") && !check["contains"].is_string()) ||
        (check.contains("at_least") && !check["at_least"].is_number()) ||
        (check.contains("at_most") && !check["at_most"].is_number())) {
      error = "\"expect\" needs \"equals\", \"contains\" (text), \"at_least\" or \"at_most\" (numbers)";
      return nullptr;
    }
    // Five seconds unless the script says otherwise. It is read as json so that a wrong type gives
    // an error text and not an exception.
    const json timeout = s.value("timeout", json(5.0));
    if (!timeout.is_number()) {
      error = "\"timeout\" is in seconds";
      return nullptr;
    }
    return std::make_unique<ExpectStep>(path.get<std::string>(), check, timeout.get<double>());
  });
  ScriptRunner::RegisterStepKind("glitch", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json g = s.value("glitch", json());
    if (!g.is_boolean() && !g.is_object()) {
      error = "\"glitch\" takes true, false or {\"intensity\", \"flip\", \"color\"}";
      return nullptr;
    }
    return std::make_unique<GlitchStep>(g);
  });
  ScriptRunner::RegisterStepKind("teleport", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json p = s.value("teleport", json());
    // Exactly three numbers: the size is tested before the elements are read, so a short array is
    // refused without reaching past its end.
    if (!p.is_array() || p.size() != 3 || !p[0].is_number() || !p[1].is_number() || !p[2].is_number()) {
      error = "\"teleport\" takes [x, y, z]";
      return nullptr;
    }
    return std::make_unique<TeleportStep>(Vec3{p[0].get<float>(), p[1].get<float>(), p[2].get<float>()},
                                          s.value("yaw", 0.0f));
  });
}
