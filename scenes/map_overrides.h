#pragma once
// The per-scene values a map gives its components ("_viewRadius = 120" in [settings]):
// one table of every key, the range its value must lie in and the field it sets. The
// parser refuses a key that is not in the table and a value outside its range; the map
// builder hands the values to the components through the same table, so a key cannot
// be accepted by one and forgotten by the other.

#include <span>
#include <string>
#include <string_view>

class AiController;
class AreaTrigger;
class NavMeshAgent;
class PickupBattery;
class PlayerBehaviour;
class RandomScreamerSpawner;
struct MapSettings;

// The components one ApplyMapOverrides call sets; the null ones are left alone, so each
// prefab applies the map's values to what it has just made.
struct MapOverrideTargets {
  PlayerBehaviour* player = nullptr;
  AiController* monster = nullptr;
  NavMeshAgent* monsterAgent = nullptr;
  RandomScreamerSpawner* screamerSpawner = nullptr;
  AreaTrigger* areaTrigger = nullptr;
  PickupBattery* battery = nullptr;
};

struct MapOverride {
  std::string_view key;
  float min;
  float max;
  bool whole;                  // the field holds a whole number
  std::string_view appliesTo;  // the field it sets, as docs/maps.md names it
  void (*apply)(const MapOverrideTargets&, float);
};

std::span<const MapOverride> MapOverrides();
// The key's row, or null when no component takes that key.
const MapOverride* FindMapOverride(std::string_view key);
// "0 to 10000": the range as the parser's messages and docs/maps.md write it.
std::string MapOverrideRange(const MapOverride& entry);

// Sets every field of `targets` that `settings` overrides.
void ApplyMapOverrides(const MapSettings& settings, const MapOverrideTargets& targets);
