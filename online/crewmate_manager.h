#pragma once
// The room's page registry: every page collection travels as one buffered call in the
// server's order, so each peer applies the same collections in the same order and a
// page two players took at the same moment counts once. The counter and the win read
// this set, not what one player object has seen, so a player object made after some
// pages were collected still shows the room's count.

#include <cstdint>
#include <vector>

#include "platform/network.h"
#include "platform/ref.h"
#include "platform/scene.h"

class Page;

class CrewmateManager final : public Component {
 public:
  // The pages the room collects to win, as the counter shows them ("/12").
  static constexpr int kRoomPages = 12;

  static Ref<CrewmateManager> instance;

  std::vector<int> CollectedItems;  // page ids, in the order the room collected them

  // The local player took the page with this id: asks every peer, this one too, to
  // count it (it counts here when the server's copy arrives).
  void Collect(int pageIndex, float randomSound);
  // The call's receiver. A page that is not the level's, one already counted, or a
  // sender the room has as dead is ignored with a log line.
  void CollectCrewmate(int32_t pageIndex, float randomSound, const RpcInfo& info);

  int collected() const { return static_cast<int>(CollectedItems.size()); }
  bool IsCollected(int pageIndex) const;

  Ref<NetworkView> PV;

  void Awake() override;
  void OnDestroy() override;
};

// The level's page with that id, or null.
Page* FindPage(int pageIndex);
