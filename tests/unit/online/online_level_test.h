#pragma once
// The online level against an in-memory network service, for the tests of its player
// objects and its managers: the engine on the online level's build index, in a room of
// three (this peer actor 2, the master actor 1), with a level of the test's making, and
// player objects made as the spawn of one would arrive.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scene_list.h"
#include "engine/runtime/log_sink.h"
#include "online/online_player_behaviour.h"
#include "online/room_manager.h"
#include "platform/scene.h"
#include "scenes/prefabs_online.h"
#include "services/network/network_access.h"
#include "tests/fixtures/game_engine_fixture.h"
#include "tests/unit/network/fake_network_service.h"

class OnlineLevelTest : public GameEngineTest {
 protected:
  // The player objects let go of the fake network as they are destroyed: the engine goes
  // first, while the fake (a member here, gone before the base's engine) still lives.
  void TearDown() override { engine.reset(); }

  void StartLevel(SceneBuilder build) {
    ServiceSet services = engine->services();
    services.network = &net;
    engine->InstallServices(services);
    std::vector<SceneEntry> list;
    for (int i = 0; i < scenes::kOnlineGame; ++i) list.push_back({"Scene" + std::to_string(i), [](Scene&) {}});
    list.push_back({std::string(scenes::kOnlineGameName), std::move(build)});
    engine->SetBuildList(list);
    net.EnterRoom("room", 2, 1, {1, 2, 3});
    engine->StartAt(scenes::kOnlineGame);
    Frame();
  }

  // A player object of `owner`, as a spawn of it arrives.
  OnlinePlayerBehaviour& Spawn(int owner) {
    GameObject& go = MakeOnlinePlayer(kPlayerControllerStart, Quat::identity());
    NetworkServiceAccess::Bind(*go.GetComponent<NetworkView>(), net, owner * 1000 + (spawned_++), owner);
    return *go.GetComponent<OnlinePlayerBehaviour>();
  }

  LogCapture log;
  FakeNetworkService net;

 private:
  int spawned_ = 1;
};
