/*
 * Turns its own object on or off once, from a saved preference that defaults to off.
 */
#include "world/map.h"

#include "core/preference_keys.h"

void Map::Start() { gameObject().SetActive(ReadPref(keys::kMapEnabled, 0) == 1); }
