// The hunt on the station, played headless by two bots with the real controller, to
// choose the hunt's values: a careless hunter goes after the monster with the light on
// all the time and stands its ground 35 from it; a careful one keeps out of its reach
// with the beam on it, backs away when it comes, and spares the battery while the
// monster is far.
// Each bot plays every seed; the table says how often it won (the monster died), died,
// or ran out of time, how long a win took and how much health it kept.
//
//   hunt_bench [--seeds 8] [--seconds 180] [--set Health=80 --set monsterSpeed=24 ...]
//
// --set takes the station map's [settings] keys (scenes/map_overrides.cpp), on top of
// the shipped map; the figures are for choosing values, never a pass mark.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/input_state.h"
#include "platform/i18n.h"
#include "platform/input.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "player/first_person_controller.h"
#include "player/player_behaviour.h"
#include "scenes/map_builder.h"
#include "scenes/map_format.h"
#include "scenes/map_overrides.h"
#include "scenes/prefabs_core.h"
#include "tests/fixtures/headless_game.h"
#include "world/ai_controller.h"
#include "world/interaction.h"

namespace {

constexpr double kDt = 0.022;

enum class Bot { Careless, Careful };
enum class Outcome { Win, Death, TimeOut };

struct Result {
  Outcome outcome = Outcome::TimeOut;
  double seconds = 0;
  float health = 0;
  float battery = 0;
};

float Flat(Vec3 a, Vec3 b) { return Vec3::Distance({a.x, 0, a.z}, {b.x, 0, b.z}); }

void Face(PlayerBehaviour& player, Vec3 target) {
  Transform& t = player.transform();
  Vec3 to = target - t.position();
  to.y = 0;
  if (to.sqrMagnitude() < 1e-6f) return;
  t.SetRotation(Quat::Euler(0, std::atan2(to.x, to.z) * Mathf::Rad2Deg, 0));
  Transform* camera = t.Find("Main Camera");
  if (camera) camera->SetLocalRotation(Quat::identity());
  if (FirstPersonController* fpc = player.GetComponent<FirstPersonController>(); fpc && camera)
    fpc->m_MouseLook.Init(t, *camera);
}

// The keys the bot holds, pressed and let go only on a change.
class Keys {
 public:
  void Hold(KeyCode key, bool down) {
    bool& held = key == KeyCode::W ? w_ : key == KeyCode::S ? s_ : key == KeyCode::A ? a_ : d_;
    if (held != down) InputState::InjectKey(key, down);
    held = down;
  }
  void ReleaseAll() {
    for (KeyCode k : {KeyCode::W, KeyCode::S, KeyCode::A, KeyCode::D}) Hold(k, false);
  }

 private:
  bool w_ = false, s_ = false, a_ = false, d_ = false;
};

// One bot's match: the player walks along the navmesh with W held, turned to the path's
// next corner, opens doors on the way and steps aside when caught on a corner.
class Hunter {
 public:
  Hunter(Bot bot, PlayerBehaviour& player, AiController& monster) : bot_(bot), player_(player), monster_(monster) {}
  ~Hunter() { keys_.ReleaseAll(); }

  void Frame() {
    const double now = Time::time();
    const Vec3 p = player_.transform().position();
    const Vec3 m = monster_.transform().position();
    const float d = Flat(p, m);
    if (player_.pickUpUI && player_.pickUpUI->activeInHierarchy() && now >= nextInteract_ && !AtHidingPlace()) {
      player_.OnInteractClick();  // a door on the way
      nextInteract_ = now + 0.6;
    }
    if (bot_ == Bot::Careless) {
      // After it with the light on all the time, stopping 35 short of it with the beam
      // on it; it stands its ground when the monster comes.
      if (d > 35 || !Clear(p, m)) {
        WalkTowards(p, m, now, false);
      } else {
        Face(player_, m);
        keys_.Hold(KeyCode::W, false);
        EndSide(now, true);
      }
      return;
    }
    // The careful hunter spares the battery: the light only while the monster is near.
    const bool near = d < 90;
    if (player_.isFlashLightActive != near) player_.OnFlashLightClick();
    const float keep = player_.health < 50 ? 48 : 38;
    if (d > 58 || !Clear(p, m)) {
      WalkTowards(p, m, now, false);
      return;
    }
    Face(player_, m);
    keys_.Hold(KeyCode::W, false);
    // Back off while it comes; sideways when the wall behind stops the step back.
    const bool back = d < keep;
    keys_.Hold(KeyCode::S, back);
    if (back) Unstick(p, now);
    else EndSide(now, true);
  }

 private:
  bool AtHidingPlace() const {
    const std::string* text = PromptText(player_.pickUpUI.get());
    return text && (*text == Tr("VentTo") || *text == Tr("VentFrom") || *text == Tr("Vent"));
  }

  // Nothing solid between the player's eye and the monster.
  static bool Clear(Vec3 p, Vec3 m) {
    const Vec3 eye = p + Vec3{0, 6, 0};
    const Vec3 to = m - eye;
    RaycastHit hit;
    if (!Physics::Raycast(eye, to.normalized(), hit, to.magnitude())) return true;
    return hit.collider->CompareTag("Spooker");
  }

  void WalkTowards(Vec3 p, Vec3 target, double now, bool faceTarget) {
    keys_.Hold(KeyCode::S, false);
    if (now >= nextPath_) {
      NavMeshPath path;
      NavMesh::CalculatePath({p.x, 0, p.z}, {target.x, 0, target.z}, NavMesh::AllAreas, path);
      corners_ = path.corners;
      nextPath_ = now + 0.25;
    }
    Vec3 next = target;
    for (const Vec3& c : corners_)
      if (Flat(c, p) > 4) {
        next = c;
        break;
      }
    if (!faceTarget) Face(player_, next);
    keys_.Hold(KeyCode::W, true);
    Unstick(p, now);
  }

  void Unstick(Vec3 p, double now) {
    if (now >= nextCheck_) {
      const bool stuck = Vec3::Distance(p, checkedAt_) < 3;
      checkedAt_ = p;
      nextCheck_ = now + 1.0;
      if (stuck) {
        keys_.Hold(side_, false);
        side_ = side_ == KeyCode::D ? KeyCode::A : KeyCode::D;
        keys_.Hold(side_, true);
        sideUntil_ = now + 0.5;
      }
    }
    EndSide(now, false);
  }
  void EndSide(double now, bool always) {
    if (sideUntil_ > 0 && (always || now >= sideUntil_)) {
      keys_.Hold(side_, false);
      sideUntil_ = 0;
    }
  }

  Bot bot_;
  PlayerBehaviour& player_;
  AiController& monster_;
  Keys keys_;
  std::vector<Vec3> corners_;
  double nextPath_ = 0;
  double nextInteract_ = 0;
  double nextCheck_ = 0;
  double sideUntil_ = 0;
  Vec3 checkedAt_;
  KeyCode side_ = KeyCode::A;
};

struct Rig : HeadlessGame {
  BuiltMap built;
  Rig(uint64_t seed, const MapData& map) : HeadlessGame(seed) {
    std::vector<SceneEntry> list;
    for (const char* name : {"Loading", "Menu", "GameMode", "GameModeHunt"})
      list.push_back({name, [this, &map](Scene&) {
                        MakeGameManager();
                        MapBuildOptions options;
                        options.singlePlayerMatch = true;
                        options.hunt = true;
                        built = BuildMap(map, options);
                      }});
    engine->SetBuildList(std::move(list));
    engine->StartAt(3);
  }
};

Result Play(Bot bot, uint64_t seed, const MapData& map, double seconds) {
  Rig rig(seed, map);
  rig.engine->Tick(kDt);
  Result r;
  PlayerBehaviour* player = rig.built.playerBehaviour.get();
  AiController* monster = rig.built.monster.get();
  if (!player || !monster) {
    std::fprintf(stderr, "the hunt did not build\n");
    std::exit(1);
  }
  {
    Hunter hunter(bot, *player, *monster);
    const double start = Time::time();
    while (Time::time() - start < seconds) {
      if (monster->isDeath()) {
        r.outcome = Outcome::Win;
        break;
      }
      if (player->isDeath) {
        r.outcome = Outcome::Death;
        break;
      }
      hunter.Frame();
      rig.engine->Tick(kDt);
    }
    r.seconds = Time::time() - start;
  }
  r.health = player->health;
  r.battery = player->battery;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int seeds = 8;
  double seconds = 180;
  std::vector<std::pair<std::string, float>> sets;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seeds") == 0) seeds = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1.0, std::atof(argv[i + 1]));
    else if (std::strcmp(argv[i], "--set") == 0) {
      const std::string kv = argv[i + 1];
      const size_t eq = kv.find('=');
      const std::string key = kv.substr(0, eq);
      const MapOverride* entry = eq == std::string::npos ? nullptr : FindMapOverride(key);
      if (!entry) {
        std::fprintf(stderr, "--set takes key=value with a map settings key: %s\n", kv.c_str());
        return 2;
      }
      sets.emplace_back(key, std::strtof(kv.c_str() + eq + 1, nullptr));
    }
  }
  MapParseResult parsed = LoadMapFile(SPOOKER_SOURCE_DIR "/assets/maps/station.map");
  if (!parsed.map) {
    std::fprintf(stderr, "%s\n", parsed.error.c_str());
    return 1;
  }
  MapData map = *parsed.map;
  for (const auto& [key, value] : sets) map.settings.overrides[key] = value;

  std::printf("hunt on the station, %d seeds, %.0f s each;", seeds, seconds);
  for (const auto& [key, value] : sets) std::printf(" %s=%g", key.c_str(), static_cast<double>(value));
  std::printf("\n%-9s %5s %6s %8s %10s %12s %12s\n", "bot", "wins", "deaths", "timeouts", "win s", "health left",
              "battery left");
  for (const Bot bot : {Bot::Careless, Bot::Careful}) {
    int wins = 0, deaths = 0, timeouts = 0;
    double winSeconds = 0, health = 0, battery = 0;
    std::string perSeed;
    for (int seed = 1; seed <= seeds; ++seed) {
      const Result r = Play(bot, static_cast<uint64_t>(seed), map, seconds);
      if (r.outcome == Outcome::Win) {
        ++wins;
        winSeconds += r.seconds;
        health += r.health;
      } else if (r.outcome == Outcome::Death) {
        ++deaths;
      } else {
        ++timeouts;
      }
      battery += r.battery;
      perSeed += r.outcome == Outcome::Win ? 'W' : r.outcome == Outcome::Death ? 'D' : 'T';
    }
    std::printf("%-9s %5d %6d %8d %10.1f %12.1f %12.1f   %s\n", bot == Bot::Careless ? "careless" : "careful", wins,
                deaths, timeouts, wins ? winSeconds / wins : 0.0, wins ? health / wins : 0.0, battery / seeds,
                perSeed.c_str());
  }
  return 0;
}
