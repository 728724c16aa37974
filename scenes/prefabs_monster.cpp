#include "scenes/prefabs_monster.h"

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "player/enemy_behaviour.h"
#include "scenes/figures.h"
#include "world/ai_controller.h"
#include "world/sound_caption.h"
#include "world/spooker_presence.h"
#include "world/spooker_skin.h"

namespace {

using namespace monster_tuning;

// The two looks hang under objects of their own laid out from the floor (kPivot below
// the monster's pivot), which are what the animations move and what the skin choice
// keeps or removes.
GameObject& Look(Transform& root, const char* name, bool friendly) {
  GameObject& look = GameObject::Create(name, &root);
  look.transform().SetLocalPosition({0, -kPivot, 0});
  MakeMonsterFigure(look.transform(), friendly);
  return look;
}

AudioSource& Voice(Transform& root, const char* name, const char* captionKey, const AudioClip* clip, float volume) {
  GameObject& go = GameObject::Create(name, &root);
  go.transform().SetLocalPosition({0, 2, 0});
  AudioSource& source = go.AddComponent<AudioSource>();
  source.SetClip(clip);
  source.SetVolume(volume);
  source.SetSpatial(true);
  // Heard from a few rooms off, loud within a corridor's width.
  source.SetDistances(25, 450);
  go.AddComponent<SoundCaption>().key = captionKey;
  return source;
}

}  // namespace

GameObject& MakeMonster(Vec3 position, float yawDegrees) {
  GameObject& monster = GameObject::Create("Spooker");
  monster.SetTag("Spooker");
  Transform& t = monster.transform();
  t.SetPosition(position + Vec3{0, kPivot, 0});
  t.SetRotation(Quat::Euler(0, yawDegrees, 0));

  GameObject& scary = Look(t, "ScarySkin", false);
  GameObject& friendly = Look(t, "FriendlySkin", true);
  auto& skin = monster.AddComponent<SpookerSkin>();
  skin.ScarySkin = scary;
  skin.FriendlySkin = friendly;

  auto& agent = monster.AddComponent<NavMeshAgent>();
  agent.SetSpeed(kSpeed);
  agent.SetAcceleration(80);
  agent.SetAngularSpeed(360);
  agent.SetBaseOffset(kPivot);

  auto& contact = monster.AddComponent<SphereCollider>();
  contact.SetIsTrigger(true);
  contact.SetRadius(kContactRadius);
  // Round the pivot: the flashlight's test aims at the pivot, so its ray meets the
  // sphere whenever nothing stands in between.
  contact.SetCenter({0, 0, 0});
  auto& body = monster.AddComponent<Rigidbody>();
  body.SetIsKinematic(true);
  body.SetUseGravity(false);
  auto& damage = monster.AddComponent<EnemyBehaviour>();
  damage.damage = kContactDamage;
  damage.secondToDamagePlayer = 1;

  auto& animation = monster.AddComponent<Animation>();
  // Only the looks move: the voices stay where the monster is.
  animation.SetParts({Ref<Transform>(scary.transform()), Ref<Transform>(friendly.transform())});

  auto& presence = monster.AddComponent<SpookerPresence>();
  presence.Footsteps = Voice(t, "Footsteps", "Footsteps", nullptr, 1.0f);
  presence.Footsteps->SetPitch(0.7f);
  presence.FootstepClips = AudioClips::Footsteps(FootstepSurface::Metal);
  presence.Breathing = Voice(t, "Breathing", "Breathing", AudioClips::Get(ClipId::Breathing), 0.55f);

  monster.AddComponent<AiController>();
  return monster;
}
