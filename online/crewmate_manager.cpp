#include "online/crewmate_manager.h"

#include <algorithm>

#include "online/network_vocabulary.h"
#include "online/online_player_behaviour.h"
#include "platform/format.h"
#include "platform/log.h"
#include "world/page.h"

Ref<CrewmateManager> CrewmateManager::instance;

namespace {

// What the room holds of the call's sender: a player whose death it has published
// takes no page, whatever its game sends.
bool SenderIsDead(const RpcInfo& info) {
  const NetworkService* net = InstalledNetwork();
  if (!net || info.senderActorNumber <= 0) return false;
  for (const NetPlayer& p : net->playerList())
    if (p.actorNumber == info.senderActorNumber) return wire::Has(p.customProperties, wire::kIsDeath.key);
  return false;
}

}  // namespace

Page* FindPage(int pageIndex) {
  for (Page* page : FindObjectsOfType<Page>())
    if (page->Id == pageIndex) return page;
  return nullptr;
}

void CrewmateManager::Awake() {
  instance = *this;
  PV = GetComponent<NetworkView>();
  if (PV) wire::Register(*PV, wire::kCollectCrewmate, this, &CrewmateManager::CollectCrewmate);
}

void CrewmateManager::OnDestroy() {
  if (instance.get() == this) instance = {};
}

bool CrewmateManager::IsCollected(int pageIndex) const {
  return std::find(CollectedItems.begin(), CollectedItems.end(), pageIndex) != CollectedItems.end();
}

void CrewmateManager::Collect(int pageIndex, float randomSound) {
  if (!PV) return;
  // In the server's order, not at once here: the order every peer applies is the one
  // the server saw, so a page taken by two players at once is counted once everywhere.
  PV->RPC(wire::kCollectCrewmate.name, RpcTarget::AllBufferedViaServer,
          {NetArg(int32_t{pageIndex}), NetArg(randomSound)});
}

void CrewmateManager::CollectCrewmate(int32_t pageIndex, float randomSound, const RpcInfo& info) {
  if (IsCollected(pageIndex)) {
    Log::Info(Format("Ignored {0}", pageIndex));
    return;
  }
  if (!FindPage(pageIndex)) {
    Log::Warning(Format("Ignored {0}: the level has no such page", pageIndex));
    return;
  }
  if (SenderIsDead(info)) {
    Log::Warning(Format("Ignored {0}: sent by dead player {1}", pageIndex, info.senderActorNumber));
    return;
  }
  Log::Info(Format("Collected {0}", pageIndex));
  CollectedItems.push_back(pageIndex);
  for (OnlinePlayerBehaviour* player : FindObjectsOfType<OnlinePlayerBehaviour>())
    player->CollectCrewmate(pageIndex, randomSound);
}
