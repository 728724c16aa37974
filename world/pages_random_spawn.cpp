#include "world/pages_random_spawn.h"

#include <algorithm>
#include <cmath>

namespace {

// A page stands on a spot when they share the floor's place; the height is the page's.
bool OnSpot(const Transform& page, const Transform& spot) {
  const Vec3 a = page.position();
  const Vec3 b = spot.position();
  return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.z - b.z) < 0.01f;
}

}  // namespace

void PagesRandomSpawn::Awake() { SetRandomPosition(); }

void PagesRandomSpawn::SetRandomPosition() {
  // How many pages move is the pick's to say; with no more spots than pages the last
  // pages keep the places the scene gave them.
  const int moving = std::max(PickCount(static_cast<int>(Positions.size()), static_cast<int>(Pages.size())), 0);
  const auto staying = std::span<const Ref<Transform>>(Pages).subspan(static_cast<size_t>(moving));
  // A page that stays may stand on one of the spots: the moving pages draw among the
  // others, or two pages would share it.
  std::vector<Ref<Transform>> free;
  free.reserve(Positions.size());
  for (const Ref<Transform>& spot : Positions) {
    const Transform* s = spot.get();
    if (!s) continue;
    bool taken = false;
    for (const Ref<Transform>& page : staying)
      if (const Transform* p = page.get(); p && OnSpot(*p, *s)) taken = true;
    if (!taken) free.push_back(spot);
  }
  const std::vector<Ref<Transform>> spots = PickDistinct(std::span<const Ref<Transform>>(free), moving);
  for (size_t i = 0; i < spots.size() && i < Pages.size(); ++i) {
    Transform* page = Pages[i].get();
    const Transform* spot = spots[i].get();
    if (!page || !spot) continue;
    const Vec3 at = spot->position();
    page->SetPosition(FullTransform ? at : Vec3{at.x, page->position().y, at.z});
    page->SetRotation(spot->rotation());
  }
}
