/*
 * Decides at level start which screamers can fire. The result lives in their `IsActive` flags, so
 * `Awake` can ignore the returned list.
 */
#include "world/random_screamer_spawner.h"

#include <algorithm>

#include "core/preference_keys.h"

namespace {
void DisarmAll(const std::vector<Ref<RandomScreamer>>& screamers) {
  for (const Ref<RandomScreamer>& s : screamers)
    if (RandomScreamer* screamer = s.get()) screamer->IsActive = false;
}
}  // namespace

void RandomScreamerSpawner::Awake() {
  // Practice has no scares.
  if (ReadPref(keys::kPractice, 0) == 1) {
    DisarmAll(Screamers);
    return;
  }
  GetRandomScreamers(ScreamersCount);
}

std::vector<Ref<RandomScreamer>> RandomScreamerSpawner::GetRandomScreamers(int count) {
  // Clears flags left by the scene or an earlier call before new ones are set.
  DisarmAll(Screamers);
  // With 10 listed, a count of 4 picks 4, 12 picks all 10, and 0 or less picks none.
  std::vector<Ref<RandomScreamer>> picked = PickRandom(std::span<const Ref<RandomScreamer>>(Screamers), count);
  for (const Ref<RandomScreamer>& s : picked)
    if (RandomScreamer* screamer = s.get()) screamer->IsActive = true;
  // Whatever was not picked stays disarmed (a screamer listed twice counts once).
  for (const Ref<RandomScreamer>& s : Screamers) {
    RandomScreamer* screamer = s.get();
    if (screamer &&
        std::none_of(picked.begin(), picked.end(), [&](const Ref<RandomScreamer>& p) { return p.get() == screamer; }))
      screamer->IsActive = false;
  }
  return picked;
}
