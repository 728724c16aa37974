/*
 * Turns a level's key and number pairs into writes to component fields. ApplyMapOverrides walks
 * the settings, finds the row of each key by a linear search and calls the row's function pointer,
 * which picks its own component out of the targets and does nothing when that one is null. No
 * value is compared with its range here: the rows only carry min, max and whole, so the check has
 * to come before the values are applied.
 */
#include "scenes/map_overrides.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <system_error>
#include <type_traits>

#include "platform/navigation.h"
#include "player/pickup_battery.h"
#include "player/player_behaviour.h"
#include "scenes/map_format.h"
#include "world/ai_controller.h"
#include "world/area_trigger.h"
#include "world/random_screamer_spawner.h"

namespace {

using Targets = MapOverrideTargets;

// Both members are fixed at compile time, so each instantiation is a plain function that fits a
// row's `apply` pointer. With &Targets::battery and &PickupBattery::chargeValue it writes
// t.battery->chargeValue.
template <auto Target, auto Field>
void Set(const Targets& t, float v) {
  if (auto* component = t.*Target) {
    auto& field = component->*Field;
    // The cast follows the field's own type, so one template serves float and whole-number fields;
    // an integer field drops the fraction, 7.9 becoming 7.
    field = static_cast<std::remove_reference_t<decltype(field)>>(v);
  }
}

// The flashlight's ray and the monster's eye start at the same height above their
// pivots, so one key moves both.
void SetYOffset(const Targets& t, float v) {
  if (t.player) t.player->_yOffset.y = v;
  if (t.monster) t.monster->_yOffset.y = v;
}

// Speed goes through a setter on the agent, so `Set` cannot express it. Targets with `monster` but
// no `monsterAgent` keep their speed.
void SetMonsterSpeed(const Targets& t, float v) {
  if (t.monsterAgent) t.monsterAgent->SetSpeed(v);
}

// Ranges keep a level playable and the arithmetic sound: a negative sight radius makes
// a blind monster, a zero maximum divides the bars by zero, and a zero tick period
// drains the battery every frame.
constexpr MapOverride kOverrides[] = {
    {"removeBatteryValue", -1000, 1000, false, "PlayerBehaviour.removeBatteryValue",
     Set<&Targets::player, &PlayerBehaviour::removeBatteryValue>},
    {"secondToRemoveBaterry", 0.1f, 600, false, "PlayerBehaviour.secondToRemoveBaterry",
     Set<&Targets::player, &PlayerBehaviour::secondToRemoveBaterry>},
    {"healthMax", 1, 1000, false, "PlayerBehaviour.healthMax", Set<&Targets::player, &PlayerBehaviour::healthMax>},
    {"batteryMax", 1, 1000, false, "PlayerBehaviour.batteryMax", Set<&Targets::player, &PlayerBehaviour::batteryMax>},
    {"playerViewAngle", 0, 180, false, "PlayerBehaviour._viewAngle",
     Set<&Targets::player, &PlayerBehaviour::_viewAngle>},
    {"playerViewRadius", 0, 10000, false, "PlayerBehaviour._viewRadius",
     Set<&Targets::player, &PlayerBehaviour::_viewRadius>},
    {"_viewAngle", 0, 180, false, "AiController._viewAngle", Set<&Targets::monster, &AiController::_viewAngle>},
    {"_viewRadius", 0, 10000, false, "AiController._viewRadius", Set<&Targets::monster, &AiController::_viewRadius>},
    {"ChasingTimeot", 0, 600, false, "AiController.ChasingTimeot",
     Set<&Targets::monster, &AiController::ChasingTimeot>},
    {"Health", 1, 10000, false, "AiController.Health", Set<&Targets::monster, &AiController::Health>},
    {"distanceToPoint", 0, 10000, false, "AiController.distanceToPoint",
     Set<&Targets::monster, &AiController::distanceToPoint>},
    {"yOffset", 0, 1000, false, "PlayerBehaviour._yOffset.y, AiController._yOffset.y", SetYOffset},
    {"ScreamersCount", 0, 256, true, "RandomScreamerSpawner.ScreamersCount",
     Set<&Targets::screamerSpawner, &RandomScreamerSpawner::ScreamersCount>},
    {"TimeToReset", 0, 3600, false, "AreaTrigger.TimeToReset", Set<&Targets::areaTrigger, &AreaTrigger::TimeToReset>},
    {"monsterSpeed", 0, 1000, false, "the monster's NavMeshAgent speed", SetMonsterSpeed},
    {"chargeValue", 0, 1000, false, "PickupBattery.chargeValue", Set<&Targets::battery, &PickupBattery::chargeValue>},
};

std::string FormatNumber(float v) {
  char buffer[32];
  // Gives the shortest text that reads back as the same float: 0.1f becomes "0.1" and 600 becomes
  // "600". No terminator is written, so the string is built from the two pointers.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

}  // namespace

std::span<const MapOverride> MapOverrides() { return kOverrides; }

const MapOverride* FindMapOverride(std::string_view key) {
  // The match is exact and case-sensitive: "_viewAngle" is the monster's row, "playerViewAngle"
  // the player's.
  const auto it =
      std::find_if(std::begin(kOverrides), std::end(kOverrides), [key](const MapOverride& o) { return o.key == key; });
  return it == std::end(kOverrides) ? nullptr : it;
}

std::string MapOverrideRange(const MapOverride& entry) {
  return FormatNumber(entry.min) + " to " + FormatNumber(entry.max);
}

void ApplyMapOverrides(const MapSettings& settings, const MapOverrideTargets& targets) {
  for (const auto& [key, value] : settings.overrides) {
    const MapOverride* entry = FindMapOverride(key);
    // The parser takes no other key.
    assert(entry);
    // Where assertions are compiled out, an unknown key is skipped here instead of calling through
    // null.
    if (entry) entry->apply(targets, value);
  }
}
