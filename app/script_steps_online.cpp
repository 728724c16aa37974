/*
 * Lets scripts watch and drive several copies of the game that meet in one online room. Two state
 * functions build a fresh JSON picture from the live singletons on each probe: one of the network
 * client with the lobby and room windows, one of the player objects in the match. The steps are
 * small objects made from a script's JSON: the factory refuses an argument of the wrong type with
 * an error text, and Tick then acts at once or is polled until it answers Done or Failed. Steps
 * fail at once when the window, row or player object they need is absent, so a script has to reach
 * that point first.
 */
#include "app/script_steps_online.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/script_runner.h"
#include "online/copy_speed_guard.h"
#include "online/crewmate_manager.h"
#include "online/network_vocabulary.h"
#include "online/online_player_behaviour.h"
#include "online/online_room.h"
#include "online/online_window.h"
#include "platform/network.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "world/page.h"

using nlohmann::json;

namespace {

// activeInHierarchy also takes the parents into account, so an object switched on under a hidden
// parent counts as not shown. A null reference counts as hidden too.
bool Shown(const Ref<GameObject>& go) { return go && go->activeInHierarchy(); }

std::string ShownText(const Ref<Text>& t) { return t && t->gameObject().activeInHierarchy() ? t->text : ""; }

// Which part of the online tab shows: none, connect, main, rooms, create or room.
std::string Page(const OnlineWindow& w) {
  // The order of the tests decides the answer when several parts are active. The room window comes
  // before the test of the lobby window's own object, so "room" is reported even while that object
  // is inactive; the loading text comes before the pages, so a page left active under it still
  // reads as "connect".
  if (w.OnlineRoomWindow && w.OnlineRoomWindow->gameObject().activeInHierarchy()) return "room";
  if (!w.gameObject().activeInHierarchy()) return "none";
  if (Shown(w.LoadingText)) return "connect";
  if (Shown(w.CreateServerPage)) return "create";
  if (Shown(w.ServersListPage)) return "rooms";
  if (Shown(w.Window)) return "main";
  return "none";
}

// The set of members depends on what exists: without a network service those from "connected" to
// "actor" are absent, and without a lobby window the result ends at "window": false. In a service
// without a room, the room's members are there but null, and "playerCount" is 0.
json OnlineState() {
  const NetworkService* net = InstalledNetwork();
  // Wall-clock time, counted from the epoch and not from the start of the process, so that dumps
  // of several games on one machine can be put in order against each other.
  const auto wallMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  json j = {{"wallMs", wallMs}, {"scene", SceneManager::GetActiveScene().name()}};
  if (net) {
    const RoomState* room = net->currentRoom();
    j["connected"] = net->isConnected();
    j["inLobby"] = net->inLobby();
    j["inRoom"] = net->inRoom();
    j["nickname"] = std::string(net->nickName());
    j["room"] = room ? json(room->name) : json(nullptr);
    j["roomOpen"] = room ? json(room->isOpen) : json(nullptr);
    j["roomVisible"] = room ? json(room->isVisible) : json(nullptr);
    j["playerCount"] = room ? room->playerCount : 0;
    j["master"] = net->isMasterClient();
    j["actor"] = net->localActorNumber();
  }
  const OnlineWindow* w = OnlineWindow::instance.get();
  j["window"] = w != nullptr;
  if (!w) return j;
  j["page"] = Page(*w);
  j["loading"] = ShownText(w->LoadingTextText);
  j["status"] = ShownText(w->StatusText);
  j["inRoomFlag"] = w->_inRoom;
  // "rooms" holds the texts of the rows on display, while "cached" below holds the keys of the
  // window's room list. Keeping them apart shows when the rows and the list differ.
  json rooms = json::array();
  for (const Ref<OnlineRoom>& r : w->_allRooms)
    if (r && r->RoomName) rooms.push_back(r->RoomName->text);
  j["rooms"] = rooms;
  json cached = json::array();
  for (const auto& entry : w->_cachedRoomList) cached.push_back(entry.first);
  j["cached"] = cached;
  if (const OnlineRoomWindow* rw = w->OnlineRoomWindow.get()) {
    json players = json::array();
    for (const Ref<PlayerListItem>& row : rw->_players) {
      // A row marked for destruction can still be in the list. Skipping it keeps a player whose
      // row is going away from being reported; RowOf applies the same test.
      if (!row || row->gameObject().isDestroying()) continue;
      // "kick" tells only that the button's own object is switched on. KickStep asks for more,
      // since it also needs the button to be interactable.
      players.push_back({{"name", row->Text ? row->Text->text : ""},
                         {"kick", row->KickButton && row->KickButton->gameObject().activeSelf()}});
    }
    j["players"] = players;
    j["start"] = rw->StartButton && rw->StartButton->interactable;
    j["fill"] = rw->PlayersCountText ? rw->PlayersCountText->text : "";
    j["roomTitle"] = rw->RoomName ? rw->RoomName->text : "";
  }
  return j;
}

// The online match as this peer has it: every player object (its own and the copies of
// the others'), in creation order.
json OnlineMatchState() {
  json players = json::array();
  json byName = json::object();
  bool ready = true;
  for (const OnlinePlayerBehaviour* p : FindObjectsOfType<OnlinePlayerBehaviour>()) {
    // The guard, the light and the label are optional: an object without one of them reports zeros
    // or an empty text, so each entry has the same members.
    const CopySpeedGuard* guard = p->GetComponent<CopySpeedGuard>();
    const Vec3 at = p->transform().position();
    const Light* light = p->flashLight.get();
    const TextMesh* number = p->markerText.get();
    players.push_back({
        {"actor", p->ownerActor()},
        {"owner", p->ownerActor()},
        {"mine", p->IsMainPlayer},
        {"nickname", p->nickName()},
        {"number", number ? number->text : ""},
        {"position", {at.x, at.y, at.z}},
        {"skin", p->skin()},
        {"visible", p->IsVisible},
        {"flashlight", p->isFlashLightActive},
        {"light", light ? light->intensity : 0.0f},
        {"travelled", guard ? guard->travelled() : 0.0f},
        {"speed", guard ? guard->speed() : 0.0f},
        {"bridged", guard ? guard->bridgedFrames() : 0},
        {"pages", p->collectedPages},
        {"won", p->isWin},
    });
    // Starts true and can only turn false: one object without a skin (below 0) or without a
    // nickname is enough to hold "ready" back for the whole match.
    ready = ready && p->skin() >= 0 && !p->nickName().empty();
    // Keyed by nickname, so a script can name a player without knowing its index. When two objects
    // share a nickname the later one replaces the earlier here, while "players" keeps both.
    byName[p->nickName()] = players.back();
  }
  // Every object of the room's players is there and shows its owner (skin and label).
  const NetworkService* net = InstalledNetwork();
  const size_t room = net && net->currentRoom() ? net->playerList().size() : 0;
  // Without "room > 0" a peer outside a room and with no player objects would be ready, as 0
  // equals 0. With two players in the room and one object created so far, 1 against 2 keeps it
  // false until the second copy arrives.
  ready = ready && room > 0 && players.size() == room;
  // The room's pages as this peer counted them, in the order they were counted.
  const CrewmateManager* crewmates = CrewmateManager::instance.get();
  // An empty array, not null, stands in when there is no registry, so the member has the same type
  // either way.
  json collected = crewmates ? json(crewmates->CollectedItems) : json::array();
  return {{"players", players},
          {"count", players.size()},
          {"byName", byName},
          {"ready", ready},
          {"collected", collected},
          {"roomPages", crewmates ? crewmates->collected() : 0},
          {"pagesToWin", CrewmateManager::kRoomPages}};
}

// Finds the row in the room window by the nickname of its player; with equal nicknames the first
// row wins. The pointer is borrowed from the window's list, so use it within the same Tick and
// don't keep it.
const PlayerListItem* RowOf(const std::string& nickname) {
  const OnlineWindow* w = OnlineWindow::instance.get();
  if (!w || !w->OnlineRoomWindow) return nullptr;
  for (const Ref<PlayerListItem>& row : w->OnlineRoomWindow->_players)
    if (row && !row->gameObject().isDestroying() && row->Player.nickName == nickname) return row.get();
  return nullptr;
}

// Presses the kick button of the row showing that nickname, as the room master would.
class KickStep final : public ScriptStep {
 public:
  explicit KickStep(std::string nickname) : nickname_(std::move(nickname)) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    // One try, without waiting: if the row has not appeared yet the step fails at once, so a
    // script should first wait for the player to show up in the "online" state.
    const PlayerListItem* row = RowOf(nickname_);
    if (!row) {
      reason = "no player row shows \"" + nickname_ + "\"";
      return StepStatus::Failed;
    }
    // Refusing a button that can't be used keeps this step to what a player could do by hand.
    // ForgeKickStep goes round the button and sends the message itself.
    if (!row->KickButton || !row->KickButton->IsInteractable()) {
      reason = "the kick button of \"" + nickname_ + "\" is not shown or not usable";
      return StepStatus::Failed;
    }
    row->KickButton->Press();
    return StepStatus::Done;
  }

 private:
  std::string nickname_;
};

// Sends "KickPlayer" to that player from this peer whether it is the master or not: what
// a modified game could send.
class ForgeKickStep final : public ScriptStep {
 public:
  explicit ForgeKickStep(std::string nickname) : nickname_(std::move(nickname)) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    const NetworkService* net = InstalledNetwork();
    const OnlineRoomService* service = OnlineRoomService::instance.get();
    // All four are needed before sending: the player list belongs to a room, and the message goes
    // out through the service's PV, which is dereferenced below.
    if (!net || !net->inRoom() || !service || !service->PV) {
      reason = "not in a room with the room service";
      return StepStatus::Failed;
    }
    for (const NetPlayer& p : net->playerList()) {
      if (p.nickName != nickname_) continue;
      // Sent to the first player with that nickname only. Done means the message was sent, not
      // that the player has left; the script has to check the outcome separately.
      wire::SendTo(*service->PV, wire::kKickPlayer, p);
      return StepStatus::Done;
    }
    reason = "no player \"" + nickname_ + "\" in the room";
    return StepStatus::Failed;
  }

 private:
  std::string nickname_;
};

// Passes only if the lobby window exists and its cached list lacks the room. It looks once and
// does not wait, so a list that has not arrived yet passes as well; let the lobby fill before
// using it.
class ExpectNoRoomStep final : public ScriptStep {
 public:
  explicit ExpectNoRoomStep(std::string name) : name_(std::move(name)) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    const OnlineWindow* w = OnlineWindow::instance.get();
    if (!w) {
      reason = "no lobby window";
      return StepStatus::Failed;
    }
    if (w->CachedRoom(name_)) {
      reason = "the lobby lists the room \"" + name_ + "\"";
      return StepStatus::Failed;
    }
    return StepStatus::Done;
  }

 private:
  std::string name_;
};

// Creates an empty marker file, the signal another game's WaitFileStep waits for. Opening with the
// default mode empties a file that is already there, and a missing directory is not created, so
// the step then fails.
class TouchStep final : public ScriptStep {
 public:
  explicit TouchStep(std::string path) : path_(std::move(path)) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    std::ofstream out(path_);
    if (!out) {
      reason = "cannot write \"" + path_ + "\"";
      return StepStatus::Failed;
    }
    return StepStatus::Done;
  }

 private:
  std::string path_;
};

// Polls for a file until the timeout. A file that exists already ends the wait on the first Tick,
// and the step does not remove it, so markers left from an earlier run have to be cleared before
// the run.
class WaitFileStep final : public ScriptStep {
 public:
  WaitFileStep(std::string path, double timeout) : path_(std::move(path)), timeout_(timeout) {}
  StepStatus Tick(ScriptRunner& runner, std::string& reason) override {
    // The time starts with the first Tick and not with construction, so time spent before the
    // step's turn does not count. A negative deadline means not started.
    if (deadline_ < 0) deadline_ = runner.realTime() + timeout_;
    // With an error code, exists() returns false on a file system error where the other overload
    // would throw; such an error reads as "not there yet" until the timeout.
    std::error_code ec;
    if (std::filesystem::exists(path_, ec)) return StepStatus::Done;
    if (runner.realTime() > deadline_) {
      reason = "\"" + path_ + "\" did not appear within " + std::to_string(timeout_) + " s";
      return StepStatus::Failed;
    }
    return StepStatus::Running;
  }

 private:
  std::string path_;
  double timeout_;
  double deadline_ = -1;
};

// Puts this peer's own player object into the volume of the page with that id and
// presses interact until the room has counted the page (taken by anyone).
class TakePageStep final : public ScriptStep {
 public:
  explicit TakePageStep(int id) : id_(id) {}
  StepStatus Tick(ScriptRunner& runner, std::string& reason) override {
    const CrewmateManager* crewmates = CrewmateManager::instance.get();
    OnlinePlayerBehaviour* mine = nullptr;
    for (OnlinePlayerBehaviour* p : FindObjectsOfType<OnlinePlayerBehaviour>())
      if (p->IsMainPlayer) mine = p;
    const auto* page = FindPage(id_);
    if (!crewmates || !mine || !page) {
      reason = "no page registry, own player object or page " + std::to_string(id_);
      return StepStatus::Failed;
    }
    // Checked before moving anything: a page that is already counted ends the step without
    // touching the player. On later ticks this is also how success is noticed.
    if (crewmates->IsCollected(id_)) return StepStatus::Done;
    if (deadline_ < 0) {
      deadline_ = runner.realTime() + 30;
      // Standing in the page's volume, on the floor.
      mine->transform().SetPosition(page->transform().position() + Vec3{0, 6.5f, 0});
      // The player was moved by its transform, so the physics has to be given the new position
      // before the page's volume can find the player there. The move happens once, on the first
      // Tick; later ticks only press.
      Physics::SyncTransforms();
    }
    // Pressed again on every tick still waiting, so a press that comes before the volume has
    // noticed the player is not the only try.
    if (OnlineFPC* fpc = mine->FPSController.get()) fpc->m_Interact = true;
    if (runner.realTime() > deadline_) {
      reason = "page " + std::to_string(id_) + " was not counted within 30 s";
      return StepStatus::Failed;
    }
    return StepStatus::Running;
  }

 private:
  int id_;
  double deadline_ = -1;
};

// Registers a step whose whole argument is one text. The value is read from the member named like
// the step, so {"kick": "Ann"} gives KickStep("Ann"); a number or an empty text is refused before
// a step is made.
template <class Step>
void RegisterTextStep(const std::string& kind) {
  // The kind is captured by value because the factory is kept after this function has returned.
  ScriptRunner::RegisterStepKind(kind, [kind](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json& v = s[kind];
    if (!v.is_string() || v.get<std::string>().empty()) {
      error = "\"" + kind + "\" takes a non-empty text";
      return nullptr;
    }
    return std::make_unique<Step>(v.get<std::string>());
  });
}

}  // namespace

void RegisterOnlineScriptSteps() {
  ScriptRunner::RegisterState("online", OnlineState);
  ScriptRunner::RegisterState("online_match", OnlineMatchState);
  RegisterTextStep<KickStep>("kick");
  RegisterTextStep<ForgeKickStep>("forge_kick");
  RegisterTextStep<ExpectNoRoomStep>("expect_no_room");
  RegisterTextStep<TouchStep>("touch");
  ScriptRunner::RegisterStepKind("take_page", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json& v = s["take_page"];
    if (!v.is_number_integer()) {
      error = "\"take_page\" takes a page id";
      return nullptr;
    }
    return std::make_unique<TakePageStep>(v.get<int>());
  });
  ScriptRunner::RegisterStepKind("wait_file", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json& v = s["wait_file"];
    // Fetched as json and not as a double, so that a timeout of the wrong type reaches the check
    // below and gives an error text; asking for a double would throw on a text.
    const json timeout = s.value("timeout", json(60.0));
    if (!v.is_string() || !timeout.is_number()) {
      error = "\"wait_file\" takes a path and an optional numeric \"timeout\"";
      return nullptr;
    }
    return std::make_unique<WaitFileStep>(v.get<std::string>(), timeout.get<double>());
  });
}
