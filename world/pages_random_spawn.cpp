#include "world/pages_random_spawn.h"

void PagesRandomSpawn::Awake() { SetRandomPosition(); }

void PagesRandomSpawn::SetRandomPosition() {
  const std::vector<Ref<Transform>> spots =
      PickRandom(std::span<const Ref<Transform>>(Positions), static_cast<int>(Pages.size()));
  // With no more spots than pages the last pages keep the places the scene gave them.
  for (size_t i = 0; i < spots.size() && i < Pages.size(); ++i) {
    Transform* page = Pages[i].get();
    const Transform* spot = spots[i].get();
    if (!page || !spot) continue;
    const Vec3 at = spot->position();
    page->SetPosition(FullTransform ? at : Vec3{at.x, page->position().y, at.z});
    page->SetRotation(spot->rotation());
  }
}
