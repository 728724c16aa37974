// Script state and steps of a single-player match (docs/scripts.md): what a bot or an
// end-to-end test needs to see of a match, and the few moves of a player it cannot make
// with the stick alone: walking a path through the station, keeping a light on the
// monster, picking up the pages.

#include "app/script_steps_match.h"

#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "app/script_runner.h"
#include "engine/runtime/input_state.h"
#include "engine/runtime/log_sink.h"
#include "platform/audio.h"
#include "platform/i18n.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "player/first_person_controller.h"
#include "player/player_behaviour.h"
#include "world/ai_controller.h"
#include "world/interaction.h"
#include "world/random_screamer.h"
#include "world/random_screamer_spawner.h"

using nlohmann::json;

namespace {

json Vec(Vec3 v) { return json::array({v.x, v.y, v.z}); }

// Ads asked for in this run, counted from the ad service's own lines: on the desktop
// every request is logged as shown or refused (headless starts in a game scene have no
// initialised service, so they are refused, but they were asked for all the same).
struct AdCount {
  int requested = 0;
  int shown = 0;
};
AdCount& AdRequests() {
  static AdCount count;
  return count;
}

PlayerBehaviour* ThePlayer() {
  GameObject* go = FindWithTag("Player");
  return go ? go->GetComponent<PlayerBehaviour>() : nullptr;
}

// The monster, also while practice keeps it switched off.
AiController* TheMonster(bool includeInactive = false) {
  if (AiController* active = FindObjectOfType<AiController>()) return active;
  if (!includeInactive) return nullptr;
  GameObject* go = Find("Spooker");
  return go ? go->GetComponent<AiController>() : nullptr;
}

// "the monster 42 away" (or "the monster absent"), for a bot's reason of failure.
std::string MonsterDistanceText(const Component& player) {
  const AiController* monster = TheMonster();
  if (!monster) return "the monster absent";
  const float distance = Vec3::Distance(monster->transform().position(), player.transform().position());
  return "the monster " + std::to_string(static_cast<int>(distance)) + " away";
}

const char* StateName(SpookerState s) {
  switch (s) {
    case SpookerState::Patrol: return "Patrol";
    case SpookerState::Chase: return "Chase";
    case SpookerState::Run: return "Run";
  }
  return "?";
}

bool PageCollected(const GameObject& page) {
  const BoxCollider* box = page.GetComponent<BoxCollider>();
  return box && !box->enabled();
}

json MatchState() {
  json out;
  PlayerBehaviour* player = ThePlayer();
  if (player) {
    const Light* light = player->flashLight.get();
    out["player"] = {{"health", player->health},
                     {"healthMax", player->healthMax},
                     {"battery", player->battery},
                     {"batteryMax", player->batteryMax},
                     {"flashlight", player->isFlashLightActive},
                     {"light", light ? light->intensity : 0.0f},
                     {"pages", player->collectedPages},
                     {"paused", player->paused},
                     {"visible", player->IsVisible},
                     {"dead", player->isDeath},
                     {"won", player->isWin},
                     {"seesMonster", player->CanSeeEnemy()}};
  } else {
    out["player"] = nullptr;
  }
  AiController* monster = TheMonster(/*includeInactive=*/true);
  if (monster) {
    const NavMeshAgent* agent = monster->NavAgent.get();
    const AudioSource* music = monster->ChasingMusic.get();
    const AudioSource* drone = monster->MapAudio.get();
    out["monster"] = {{"active", monster->gameObject().activeInHierarchy()},
                      {"state", StateName(monster->state())},
                      {"position", Vec(monster->transform().position())},
                      {"health", monster->Health},
                      {"speed", agent ? agent->speed() : 0.0f},
                      {"defSpeed", monster->defSpeed()},
                      {"paused", monster->paused()},
                      {"dead", monster->isDeath()},
                      {"forcePatrol", monster->forcePatrol()},
                      {"scale", monster->transform().localScale().x},
                      {"chaseMusic", music ? json{{"enabled", music->enabled()}, {"volume", music->volume()}} : json()},
                      {"mapAudio", drone ? json{{"enabled", drone->enabled()}, {"volume", drone->volume()}} : json()}};
    if (player)
      out["monster"]["distance"] = Vec3::Distance(monster->transform().position(), player->transform().position());
  } else {
    out["monster"] = nullptr;
  }
  json pages = json::array();
  for (GameObject* page : FindGameObjectsWithTag("Page"))
    pages.push_back(
        {{"name", page->name()}, {"position", Vec(page->transform().position())}, {"collected", PageCollected(*page)}});
  out["pages"] = pages;
  int armed = 0, fired = 0, total = 0;
  if (GameObject* root = Find("Screamers")) {
    for (RandomScreamer* s : root->GetComponentsInChildren<RandomScreamer>(/*includeInactive=*/true)) {
      ++total;
      armed += s->IsActive ? 1 : 0;
      // A fired screamer is shown and sounding; the door triggers hide the others.
      fired += s->gameObject().activeSelf() && !s->IsActive ? 1 : 0;
    }
  }
  out["screamers"] = {{"total", total}, {"armed", armed}, {"fired", fired}};
  out["ads"] = {{"requested", AdRequests().requested}, {"shown", AdRequests().shown}};
  GameObject* pausePanel = Find("InGameMenuPanel");
  GameObject* finished = Find("FinishedGameMenu");
  std::string header;
  if (finished)
    if (Transform* h = finished->transform().Find("HeaderTxt"))
      if (const Text* text = h->gameObject().GetComponent<Text>()) header = text->text;
  out["menus"] = {{"pause", pausePanel && pausePanel->activeInHierarchy()},
                  {"finished", finished && finished->activeInHierarchy()},
                  {"header", header}};
  out["paused"] = player && player->paused;
  return out;
}

// ---------------------------------------------------------------------------
// Moving the player as a bot does: turning it and holding W, or putting it somewhere.

FirstPersonController* Controller(PlayerBehaviour& player) { return player.FPSController.get(); }

void FaceTowards(PlayerBehaviour& player, Vec3 target) {
  Transform& t = player.transform();
  Vec3 to = target - t.position();
  to.y = 0;
  if (to.sqrMagnitude() < 1e-6f) return;
  const float yaw = std::atan2(to.x, to.z) * Mathf::Rad2Deg;
  t.SetRotation(Quat::Euler(0, yaw, 0));
  Transform* camera = t.Find("Main Camera");
  if (camera) camera->SetLocalRotation(Quat::identity());
  if (FirstPersonController* fpc = Controller(player); fpc && camera) fpc->m_MouseLook.Init(t, *camera);
}

void PutPlayer(PlayerBehaviour& player, Vec3 position) {
  player.transform().SetPosition(position);
  Physics::SyncTransforms();
}

// Where the monster or a page named in a step is, now.
std::optional<Vec3> TargetPosition(const json& target) {
  if (target.is_array() && target.size() == 3)
    return Vec3{target[0].get<float>(), target[1].get<float>(), target[2].get<float>()};
  if (!target.is_string()) return std::nullopt;
  const std::string name = target.get<std::string>();
  if (name == "monster") {
    AiController* monster = TheMonster();
    if (!monster) return std::nullopt;
    return monster->transform().position();
  }
  if (name == "page") {
    // The nearest page not yet collected.
    PlayerBehaviour* player = ThePlayer();
    if (!player) return std::nullopt;
    std::optional<Vec3> best;
    float bestDistance = 0;
    for (GameObject* page : FindGameObjectsWithTag("Page")) {
      if (PageCollected(*page)) continue;
      const float d = Vec3::Distance(page->transform().position(), player->transform().position());
      if (!best || d < bestDistance) {
        best = page->transform().position();
        bestDistance = d;
      }
    }
    return best;
  }
  if (GameObject* go = Find(name)) return go->transform().position();
  return std::nullopt;
}

bool PromptIs(std::string_view key) {
  const std::string* text = PromptText(Find("PickUpUI"));
  return text && *text == Tr(key);
}

// Walks the player along the navmesh towards a point: turns it to the next corner of
// the path and holds W, opens closed doors and picks up pages on the way.
class Walker {
 public:
  // One frame of walking; false when the point is reached (within `reach`).
  bool Step(PlayerBehaviour& player, Vec3 target, float reach) {
    const Vec3 p = player.transform().position();
    const Vec3 flat{target.x - p.x, 0, target.z - p.z};
    // A closed door on the way, a page or the hiding place within reach: the interact
    // button.
    const bool atTarget = flat.magnitude() <= 8;
    const bool extra = !extraPrompt_.empty() && PromptIs(extraPrompt_);
    if ((PromptIs("Interact") || PromptIs("GetBaby") || extra || (pressAtTarget_ && atTarget)) &&
        Time::time() >= nextInteract_) {
      player.OnInteractClick();
      nextInteract_ = Time::time() + 0.6f;
    }
    if (flat.magnitude() <= reach) {
      Release();
      return false;
    }
    if (Time::time() >= nextPath_) {
      NavMeshPath path;
      NavMesh::CalculatePath({p.x, 0, p.z}, {target.x, 0, target.z}, NavMesh::AllAreas, path);
      corners_ = path.corners;
      nextPath_ = Time::time() + 0.25f;
    }
    // The first corner is where the path was asked from: once the player has walked on
    // from it, it lies behind, and heading for it turned the player back every few
    // frames (half the walking speed, and lost to a monster slower than a walk).
    Vec3 next = target;
    for (size_t i = 1; i < corners_.size(); ++i) {
      const Vec3& c = corners_[i];
      if (Vec3::Distance({c.x, 0, c.z}, {p.x, 0, p.z}) > 4) {
        next = c;
        break;
      }
    }
    FaceTowards(player, next);
    if (!walking_) {
      InputState::InjectKey(KeyCode::W, true);
      walking_ = true;
    }
    // Caught on a corner or a prop: a step to the side, then on.
    if (Time::time() >= nextCheck_) {
      stuck_ = Vec3::Distance(p, checkedAt_) < 3;
      checkedAt_ = p;
      nextCheck_ = Time::time() + 1.0f;
      if (stuck_) {
        sideKey_ = sideKey_ == KeyCode::D ? KeyCode::A : KeyCode::D;
        InputState::InjectKey(sideKey_, true);
        sideUntil_ = Time::time() + 0.5f;
      }
    }
    if (sideUntil_ > 0 && Time::time() >= sideUntil_) {
      InputState::InjectKey(sideKey_, false);
      sideUntil_ = 0;
    }
    return true;
  }
  // Presses interact near the target whatever the prompt says (a page).
  void PressAtTarget(bool on) { pressAtTarget_ = on; }
  // Also presses interact at this prompt ("VentTo": a hiding place on the way).
  void PressAt(std::string key) { extraPrompt_ = std::move(key); }
  void Release() {
    if (walking_) InputState::InjectKey(KeyCode::W, false);
    if (sideUntil_ > 0) InputState::InjectKey(sideKey_, false);
    walking_ = false;
    sideUntil_ = 0;
  }
  ~Walker() { Release(); }

 private:
  std::vector<Vec3> corners_;
  float nextPath_ = 0;
  float nextInteract_ = 0;
  bool walking_ = false;
  bool pressAtTarget_ = false;
  std::string extraPrompt_;
  Vec3 checkedAt_;
  float nextCheck_ = 0;
  bool stuck_ = false;
  KeyCode sideKey_ = KeyCode::A;
  float sideUntil_ = 0;
};

bool NeedPlayer(PlayerBehaviour*& player, std::string& reason) {
  player = ThePlayer();
  if (!player) reason = "no player";
  return player != nullptr;
}

// {"set_pref": "Practice", "value": 1}: stores a preference (whole numbers as ints,
// other numbers as floats, texts as strings), as the menu would before a match.
class SetPrefStep final : public ScriptStep {
 public:
  SetPrefStep(std::string key, json value) : key_(std::move(key)), value_(std::move(value)) {}
  StepStatus Tick(ScriptRunner&, std::string&) override {
    if (value_.is_number_integer()) Prefs().SetInt(key_, value_.get<int>());
    else if (value_.is_number()) Prefs().SetFloat(key_, value_.get<float>());
    else Prefs().SetString(key_, value_.get<std::string>());
    return StepStatus::Done;
  }

 private:
  std::string key_;
  json value_;
};

// {"face": "monster"} (or "page", an object's name or path, [x, y, z]): turns the
// player towards it, the view level.
class FaceStep final : public ScriptStep {
 public:
  explicit FaceStep(json target) : target_(std::move(target)) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    PlayerBehaviour* player = nullptr;
    if (!NeedPlayer(player, reason)) return StepStatus::Failed;
    const std::optional<Vec3> at = TargetPosition(target_);
    if (!at) {
      reason = "nothing to face at " + target_.dump();
      return StepStatus::Failed;
    }
    FaceTowards(*player, *at);
    return StepStatus::Done;
  }

 private:
  json target_;
};

// One line on the log of where the bot and the monster are, for tuning a map with bot
// runs (a bot writes one a second).
void TraceBot(const PlayerBehaviour& player) {
  const AiController* monster = TheMonster();
  const Vec3 p = player.transform().position();
  std::string line = "BOT: t " + std::to_string(static_cast<int>(Time::time())) + " pages " +
                     std::to_string(player.collectedPages) + " health " +
                     std::to_string(static_cast<int>(player.health)) + (player.IsVisible ? "" : " hidden") + " at " +
                     std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.z));
  if (monster) {
    const Vec3 m = monster->transform().position();
    line += std::string(" monster ") + StateName(monster->state()) + (monster->forcePatrol() ? " forced" : "") + " " +
            std::to_string(static_cast<int>(Vec3::Distance(m, p))) + " away at " +
            std::to_string(static_cast<int>(m.x)) + "," + std::to_string(static_cast<int>(m.z));
  }
  if (const FirstPersonController* fpc = player.FPSController.get(); fpc && !fpc->CanMove) line += " frozen";
  if (GameObject* prompt = Find("PickUpUI");
      prompt && prompt->activeInHierarchy() && prompt->transform().childCount() > 0)
    if (const Text* text = prompt->transform().GetChild(0).gameObject().GetComponent<Text>())
      line += " prompt '" + text->text + "'";
  Log::Info(line);
}

// The careful bot's eye on the monster: when it comes (chasing, near, or sent where
// the bot is) the bot hides in the nearest vent or locker it reaches first, or runs for
// the walk point farthest from it, and comes out once the monster has been far for a
// while. Shared by the page bot and the careful walk.
class MonsterMinder {
 public:
  // True while the monster decides what the bot does this frame.
  bool Mind(PlayerBehaviour& player, Walker& walker) {
    AiController* monster = TheMonster();
    if (!monster || monster->isDeath()) return false;
    const Vec3 p = player.transform().position();
    const Vec3 m = monster->transform().position();
    const float d = Vec3::Distance(p, m);
    // Trouble is a little beyond what the monster sees (on the station, 140 for a sight
    // of 120); hidden, the bot waits until it is further still (200 there).
    const float danger = monster->_viewRadius + 20, allClear = monster->_viewRadius + 80;
    const Vec3 going = monster->NavAgent ? monster->NavAgent->velocity() : Vec3{};
    const bool coming = Vec3::Dot(going, p - m) > 0;
    // Chasing, near and coming (or very near), or on its way to where the bot just was.
    const bool hunted =
        monster->state() == SpookerState::Chase || (d < danger && coming) || d < danger * 0.5f ||
        (monster->forcePatrol() && d < danger && Vec3::Distance(monster->forcePatrolPoint(), p) < danger);
    if (!player.IsVisible) {
      walker.Release();
      // Far, or out of trouble's reach and walking away.
      const bool leaving = d >= danger && !coming;
      calm_ = hunted || (d < allClear && !leaving) ? 0 : calm_ + Time::deltaTime();
      if (calm_ > 3) {
        player.OnInteractClick();  // out of hiding
        calm_ = 0;
      }
      return true;
    }
    if (!hunted) return false;
    // The nearest hiding place the bot reaches before the monster does.
    std::optional<Vec3> hide;
    float best = 0;
    for (GameObject* spot : FindGameObjectsWithTag("Vent")) {
      const Vec3 v = spot->transform().position();
      const float mine = Vec3::Distance(p, v), theirs = Vec3::Distance(m, v);
      // Not towards the monster, and reached well before it.
      const Vec3 toVent = v - p, toMonster = m - p;
      const bool ahead = Vec3::Dot(toVent, toMonster) > 0.3f * toVent.magnitude() * toMonster.magnitude();
      if (!ahead && mine < theirs * 0.6f && mine < 150 && (!hide || mine < best)) {
        hide = v;
        best = mine;
      }
    }
    walker.PressAtTarget(false);
    if (hide) {
      walker.PressAt("VentTo");
      walker.Step(player, *hide, 0.5f);
      return true;
    }
    // Nowhere to hide: away, to the walk point farthest from the monster whose way does
    // not set off towards it; chosen again each second.
    if (Time::time() >= nextAway_ || !away_) {
      away_ = Away(p, m);
      nextAway_ = Time::time() + 1;
    }
    if (away_) walker.Step(player, *away_, 5);
    return true;
  }

 private:
  static std::optional<Vec3> Away(Vec3 p, Vec3 m) {
    std::optional<Vec3> away;
    float far = 0;
    const GameObject* root = Find("WalkPoints");
    if (!root) return away;
    for (int i = 0; i < root->transform().childCount(); ++i) {
      const Vec3 w = root->transform().GetChild(i).position();
      if (Vec3::Distance(w, p) < 60) continue;  // somewhere else, not here
      float score = Vec3::Distance(w, m) - Vec3::Distance(w, p);
      NavMeshPath path;
      NavMesh::CalculatePath({p.x, 0, p.z}, {w.x, 0, w.z}, NavMesh::AllAreas, path);
      for (const Vec3& c : path.corners) {
        const Vec3 step{c.x - p.x, 0, c.z - p.z};
        if (step.magnitude() < 4) continue;
        const Vec3 toMonster{m.x - p.x, 0, m.z - p.z};
        // A way that starts towards the monster is a bad way out.
        if (Vec3::Dot(step, toMonster) > 0.3f * step.magnitude() * toMonster.magnitude()) score -= 1000;
        break;
      }
      if (!away || score > far) {
        away = w;
        far = score;
      }
    }
    return away;
  }

  float calm_ = 0;
  float nextAway_ = 0;
  std::optional<Vec3> away_;
};

// {"walk_to": "monster", "reach": 8, "timeout": 60, "until": "dead", "careful": false,
// "trace": false}: walks there along the navmesh (timeout in game seconds). With "until":
// "dead" it keeps after the target until the player dies. A careful walk minds the
// monster as the page bot does, and fails when the player dies on the way; "trace" logs
// a "BOT: ..." line a second.
class WalkToStep final : public ScriptStep {
 public:
  WalkToStep(json target, float reach, double timeout, bool untilDead, bool careful, bool trace)
      : target_(std::move(target)),
        reach_(reach),
        timeout_(timeout),
        untilDead_(untilDead),
        careful_(careful),
        trace_(trace) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    PlayerBehaviour* player = nullptr;
    if (!NeedPlayer(player, reason)) return StepStatus::Failed;
    if (start_ < 0) start_ = Time::time();
    if (untilDead_ && player->isDeath) {
      walker_.Release();
      return StepStatus::Done;
    }
    if (careful_ && player->isWin) {
      // Rescued on the way (an interact meant for a hiding place beside the crewmate).
      walker_.Release();
      return StepStatus::Done;
    }
    if (careful_ && player->isDeath) {
      walker_.Release();
      reason = "the player died on the way to " + target_.dump() + " after " +
               std::to_string(static_cast<int>(Time::time() - start_)) + " s, " + MonsterDistanceText(*player);
      return StepStatus::Failed;
    }
    if (Time::time() - start_ > timeout_) {
      walker_.Release();
      reason = "did not get to " + target_.dump() + " in " + std::to_string(timeout_) + " s";
      return StepStatus::Failed;
    }
    const std::optional<Vec3> at = TargetPosition(target_);
    if (!at) {
      reason = "nothing to walk to at " + target_.dump();
      return StepStatus::Failed;
    }
    if (trace_ && Time::time() >= nextTrace_) {
      nextTrace_ = Time::time() + 1;
      TraceBot(*player);
    }
    if (careful_) {
      if (minder_.Mind(*player, walker_)) return StepStatus::Running;
      walker_.PressAtTarget(false);
      walker_.PressAt({});
    }
    if (!walker_.Step(*player, *at, reach_) && !untilDead_) return StepStatus::Done;
    return StepStatus::Running;
  }

 private:
  json target_;
  float reach_;
  double timeout_;
  bool untilDead_;
  bool careful_;
  bool trace_;
  float nextTrace_ = 0;
  double start_ = -1;
  Walker walker_;
  MonsterMinder minder_;
};

// {"follow": "monster", "distance": 35, "seconds": 60}: keeps the player on the
// monster's trail, `distance` away from it on the way it went, facing it (a bot's
// shortcut: the monster flees faster than anyone runs). Ends when the monster is dead
// or the seconds (game time) have passed.
class FollowStep final : public ScriptStep {
 public:
  FollowStep(float distance, double seconds) : distance_(distance), seconds_(seconds) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    PlayerBehaviour* player = nullptr;
    if (!NeedPlayer(player, reason)) return StepStatus::Failed;
    AiController* monster = TheMonster();
    if (!monster) {
      reason = "no monster";
      return StepStatus::Failed;
    }
    if (monster->isDeath()) return StepStatus::Done;
    if (start_ < 0) start_ = Time::time();
    if (Time::time() - start_ > seconds_) return StepStatus::Done;
    // The trail runs on the floor under the monster's pivot.
    const float lift = monster->NavAgent ? monster->NavAgent->baseOffset() : 0;
    const Vec3 m = monster->transform().position() - Vec3{0, lift, 0};
    if (trail_.empty() || Vec3::Distance(trail_.back(), m) > 1) trail_.push_back(m);
    if (trail_.size() > 2000) trail_.pop_front();
    // The newest point of the trail at least `distance` from the monster: behind it
    // while it walks on, further back along its old way when it turns round, so the
    // player keeps away from its touch. The player's pivot stands half its height
    // above the floor the monster walked.
    for (auto it = trail_.rbegin(); it != trail_.rend(); ++it) {
      if (Vec3::Distance(*it, m) >= distance_) {
        PutPlayer(*player, {it->x, it->y + kPlayerPivot, it->z});
        break;
      }
    }
    FaceTowards(*player, monster->transform().position());
    return StepStatus::Running;
  }

 private:
  static constexpr float kPlayerPivot = 6.5f;
  float distance_;
  double seconds_;
  double start_ = -1;
  std::deque<Vec3> trail_;
};

// {"collect_pages": 8, "walk": true, "careful": false, "timeout": 600}: the bot of the
// page hunt. Goes to the nearest page not yet collected and takes it, until it holds
// that many; walking along the navmesh (doors opened on the way), or with "walk": false
// put beside each page at once. A careful bot also minds the monster: it leaves the
// pages near it for later, and when the monster comes for it, it hides in the nearest
// vent or locker it can reach first (or runs for the far end of the station) and comes
// out once the monster is gone. Fails when the player dies (the summary says so) or time
// runs out.
class CollectPagesStep final : public ScriptStep {
 public:
  CollectPagesStep(int count, bool walk, bool careful, bool trace, double timeout)
      : count_(count), walk_(walk), careful_(careful), trace_(trace), timeout_(timeout) {}
  StepStatus Tick(ScriptRunner&, std::string& reason) override {
    PlayerBehaviour* player = nullptr;
    if (!NeedPlayer(player, reason)) return StepStatus::Failed;
    if (start_ < 0) start_ = Time::time();
    if (player->collectedPages >= count_) {
      walker_.Release();
      return StepStatus::Done;
    }
    if (player->isDeath) {
      walker_.Release();
      reason = "the player died holding " + std::to_string(player->collectedPages) + " pages after " +
               std::to_string(static_cast<int>(Time::time() - start_)) + " s, " + MonsterDistanceText(*player);
      return StepStatus::Failed;
    }
    if (Time::time() - start_ > timeout_) {
      walker_.Release();
      reason = "only " + std::to_string(player->collectedPages) + " pages in " + std::to_string(timeout_) + " s";
      return StepStatus::Failed;
    }
    if (trace_ && Time::time() >= nextTrace_) {
      nextTrace_ = Time::time() + 1;
      TraceBot(*player);
    }
    if (!walk_) return Teleporting(*player, reason);
    walker_.PressAtTarget(true);
    if (careful_ && minder_.Mind(*player, walker_)) return StepStatus::Running;
    const std::optional<Vec3> page = careful_ ? SafePage(*player) : TargetPosition("page");
    if (!page) {
      reason = "no page left to collect";
      return StepStatus::Failed;
    }
    walker_.PressAt({});
    walker_.Step(*player, *page, 1);
    return StepStatus::Running;
  }

 private:
  // The nearest page that is not close to the monster, or the nearest of all.
  std::optional<Vec3> SafePage(PlayerBehaviour& player) const {
    const AiController* monster = TheMonster();
    const Vec3 p = player.transform().position();
    std::optional<Vec3> safe;
    float best = 0;
    for (GameObject* page : FindGameObjectsWithTag("Page")) {
      if (PageCollected(*page)) continue;
      const Vec3 at = page->transform().position();
      if (monster && Vec3::Distance(at, monster->transform().position()) < kPageMargin) continue;
      const float d = Vec3::Distance(at, p);
      if (!safe || d < best) {
        safe = at;
        best = d;
      }
    }
    return safe ? safe : TargetPosition("page");
  }

  StepStatus Teleporting(PlayerBehaviour& player, std::string& reason) {
    const std::optional<Vec3> page = TargetPosition("page");
    if (!page) {
      reason = "no page left to collect";
      return StepStatus::Failed;
    }
    if (!lastPage_ || Vec3::Distance(*lastPage_, *page) > 0.5f) {
      lastPage_ = page;
      PutPlayer(player, {page->x, player.transform().position().y, page->z});
      FaceTowards(player, *page + Vec3{0, 0, 10});
    } else {
      // Every frame: a switch or a door sharing the spot may take a press (and hide
      // the prompt) before the page does.
      player.OnInteractClick();
    }
    return StepStatus::Running;
  }

  static constexpr float kPageMargin = 140;  // pages this near the monster wait
  int count_;
  bool walk_;
  bool careful_;
  bool trace_;
  double timeout_;
  float nextTrace_ = 0;
  double start_ = -1;
  std::optional<Vec3> lastPage_;
  Walker walker_;
  MonsterMinder minder_;
};

}  // namespace

void RegisterMatchScriptSteps() {
  static const int sink = AddLogSink([](LogLevel, std::string_view line) {
    if (line.starts_with("ADS: showing '")) {
      ++AdRequests().requested;
      ++AdRequests().shown;
    } else if (line.starts_with("ADS: cannot show '")) {
      ++AdRequests().requested;
    }
  });
  (void)sink;
  ScriptRunner::RegisterState("match", MatchState);

  ScriptRunner::RegisterStepKind("set_pref", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json key = s.value("set_pref", json());
    const json value = s.value("value", json());
    if (!key.is_string() || key.get<std::string>().empty() || !(value.is_number() || value.is_string())) {
      error = "\"set_pref\" takes a key and a \"value\" (number or text)";
      return nullptr;
    }
    return std::make_unique<SetPrefStep>(key.get<std::string>(), value);
  });
  ScriptRunner::RegisterStepKind("face", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json target = s.value("face", json());
    if (!target.is_string() && !(target.is_array() && target.size() == 3)) {
      error = "\"face\" takes \"monster\", \"page\", an object's path or [x, y, z]";
      return nullptr;
    }
    return std::make_unique<FaceStep>(target);
  });
  ScriptRunner::RegisterStepKind("walk_to", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json target = s.value("walk_to", json());
    if (!target.is_string() && !(target.is_array() && target.size() == 3)) {
      error = "\"walk_to\" takes \"monster\", \"page\", an object's path or [x, y, z]";
      return nullptr;
    }
    const std::string until = s.value("until", std::string());
    if (!until.empty() && until != "dead") {
      error = "\"until\" can only be \"dead\"";
      return nullptr;
    }
    return std::make_unique<WalkToStep>(target, s.value("reach", 8.0f), s.value("timeout", 60.0), until == "dead",
                                        s.value("careful", false), s.value("trace", false));
  });
  ScriptRunner::RegisterStepKind("follow", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    if (s.value("follow", std::string()) != "monster") {
      error = "\"follow\" takes \"monster\"";
      return nullptr;
    }
    return std::make_unique<FollowStep>(s.value("distance", 35.0f), s.value("seconds", 60.0));
  });
  ScriptRunner::RegisterStepKind("collect_pages", [](const json& s, std::string& error) -> std::unique_ptr<ScriptStep> {
    const json count = s.value("collect_pages", json());
    if (!count.is_number_integer() || count.get<int>() < 1) {
      error = "\"collect_pages\" takes how many pages to hold";
      return nullptr;
    }
    return std::make_unique<CollectPagesStep>(count.get<int>(), s.value("walk", true), s.value("careful", false),
                                              s.value("trace", false), s.value("timeout", 600.0));
  });
}
