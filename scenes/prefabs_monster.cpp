#include "scenes/prefabs_monster.h"

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "player/enemy_behaviour.h"
#include "world/ai_controller.h"
#include "world/sound_caption.h"
#include "world/spooker_presence.h"
#include "world/spooker_skin.h"

namespace {

using namespace monster_tuning;

Material Skin() {
  // Nearly black: the flashlight finds a shape, not a colour.
  Material m(Color{0.06f, 0.055f, 0.06f, 1});
  m.mainTexture = Texture::Procedural(TextureKind::Noise, 32, 21);
  m.emission = Color{0.012f, 0.01f, 0.012f, 1};
  return m;
}
Material Eye() {
  Material m(Color{1, 0.15f, 0.1f, 1});
  m.emission = Color{2.2f, 0.25f, 0.15f, 1};
  return m;
}

GameObject& Part(MeshKind kind, const char* name, const Material& look, Transform& parent, Vec3 at, Vec3 scale,
                 Vec3 euler = {}) {
  GameObject& go = CreatePrimitive(kind, name, look, &parent);
  go.transform().SetLocalPosition(at);
  go.transform().SetLocalScale(scale);
  go.transform().SetLocalEulerAngles(euler);
  return go;
}

// Long limbs, a narrow chest and a small head high up: taller than a player by half.
// Laid out from the floor; the look's object sits kPivot below the monster's pivot.
GameObject& ScaryLook(Transform& root) {
  GameObject& look = GameObject::Create("ScarySkin", &root);
  look.transform().SetLocalPosition({0, -kPivot, 0});
  Transform& t = look.transform();
  const Material skin = Skin(), eye = Eye();
  Part(MeshKind::Capsule, "Torso", skin, t, {0, 16, 0}, {5.5f, 6.5f, 3.5f});
  Part(MeshKind::Sphere, "Head", skin, t, {0, 24.5f, 0.4f}, {4.2f, 5.2f, 4.4f});
  Part(MeshKind::Sphere, "EyeL", eye, t, {-1.0f, 25.2f, 2.4f}, {0.8f, 0.5f, 0.4f});
  Part(MeshKind::Sphere, "EyeR", eye, t, {1.0f, 25.2f, 2.4f}, {0.8f, 0.5f, 0.4f});
  Part(MeshKind::Capsule, "ArmL", skin, t, {-3.9f, 13.5f, 0.8f}, {1.3f, 8.5f, 1.3f}, {-8, 0, -7});
  Part(MeshKind::Capsule, "ArmR", skin, t, {3.9f, 13.5f, 0.8f}, {1.3f, 8.5f, 1.3f}, {-8, 0, 7});
  Part(MeshKind::Capsule, "LegL", skin, t, {-1.5f, 5, 0}, {1.7f, 5.2f, 1.7f});
  Part(MeshKind::Capsule, "LegR", skin, t, {1.5f, 5, 0}, {1.7f, 5.2f, 1.7f});
  return look;
}

GameObject& FriendlyLook(Transform& root) {
  GameObject& look = GameObject::Create("FriendlySkin", &root);
  look.transform().SetLocalPosition({0, -kPivot, 0});
  Material body(Color{0.45f, 0.2f, 0.6f, 1});
  body.emission = Color{0.05f, 0.02f, 0.07f, 1};
  Part(MeshKind::Crewmate, "Body", body, look.transform(), {0, 10, 0}, {10, 10, 10});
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

  GameObject& scary = ScaryLook(t);
  GameObject& friendly = FriendlyLook(t);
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
