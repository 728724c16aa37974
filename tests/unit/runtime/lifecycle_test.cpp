// Object and component lifecycle: wake, start, frame hooks, activation, destruction,
// handles and the object queries.

#include "runtime_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Drives small object trees through frames and checks which hooks ran, and in which order, by
// reading a shared journal. Recorder components write the journal and count their frame hooks; the
// small components defined between the tests create, destroy or inspect objects from inside a
// hook. Creation and destruction take effect at set points of a frame, so many tests run a Frame
// to settle the objects, clear the journal, act, and check around the next Frame. Refs are used to
// look at objects that may be gone, because plain references to them would dangle.
class LifecycleTest : public RuntimeTest {};

TEST_F(LifecycleTest, NewObjectsRunTheirHooksInFrameOrder) {
  GameObject& first = GameObject::Create("First");
  first.AddComponent<Recorder>(journal, "A");
  first.AddComponent<Recorder>(journal, "B");
  GameObject::Create("Second").AddComponent<Recorder>(journal, "C");
  EXPECT_THAT(journal, IsEmpty()) << "waking waits for the frame";

  // Waking goes component by component, Awake directly followed by OnEnable; from Start on, each
  // hook runs on every component before the next hook begins.
  Frame();
  EXPECT_THAT(journal, ElementsAre("A:Awake", "A:OnEnable", "B:Awake", "B:OnEnable", "C:Awake", "C:OnEnable", "A:Start",
                                   "B:Start", "C:Start",                               //
                                   "A:FixedUpdate", "B:FixedUpdate", "C:FixedUpdate",  //
                                   "A:Update", "B:Update", "C:Update",                 //
                                   "A:LateUpdate", "B:LateUpdate", "C:LateUpdate"));
  journal.clear();
  Frame();
  EXPECT_THAT(journal, ElementsAre("A:FixedUpdate", "B:FixedUpdate", "C:FixedUpdate", "A:Update", "B:Update",
                                   "C:Update", "A:LateUpdate", "B:LateUpdate", "C:LateUpdate"));
}

// A builder sets a component's fields after AddComponent; Awake must already see them.
class NeedsConfig : public Component {
 public:
  int speed = 0;
  // Stays -1 until Awake runs, which tells a missing call from one that saw the default 0.
  int speedSeenInAwake = -1;
  void Awake() override { speedSeenInAwake = speed; }
};

TEST_F(LifecycleTest, AwakeSeesFieldsSetAfterAddComponent) {
  auto& c = GameObject::Create("Configured").AddComponent<NeedsConfig>();
  c.speed = 7;
  Frame();
  EXPECT_EQ(c.speedSeenInAwake, 7);
}

TEST_F(LifecycleTest, StartRunsOnceAndOnlyWhileEnabled) {
  // With frameHooks off, the frame hooks are counted but not written to the journal, which keeps
  // the expected lists short.
  auto& r = GameObject::Create("Obj").AddComponent<Recorder>(journal, "R", /*frameHooks=*/false);
  r.SetEnabled(false);
  Frames(2);
  EXPECT_THAT(journal, ElementsAre("R:Awake")) << "disabled: awake, but no OnEnable and no Start";
  EXPECT_EQ(r.updates + r.fixedUpdates + r.lateUpdates, 0);

  journal.clear();
  r.SetEnabled(true);
  EXPECT_THAT(journal, ElementsAre("R:OnEnable")) << "enabling calls OnEnable at once";
  Frame();
  EXPECT_THAT(journal, ElementsAre("R:OnEnable", "R:Start"));
  EXPECT_EQ(r.updates, 1);

  journal.clear();
  r.SetEnabled(false);
  Frame();
  EXPECT_EQ(r.updates, 1) << "a disabled component gets no Update";
  r.SetEnabled(true);
  // One update from before plus these two frames make 3; the disabled frame added none.
  Frames(2);
  EXPECT_THAT(journal, ElementsAre("R:OnDisable", "R:OnEnable")) << "Start never runs twice";
  EXPECT_EQ(r.updates, 3);
}

// Creates one object with a Recorder during its first Update.
class Spawner : public Component {
 public:
  explicit Spawner(Journal& j) : journal(j) {}
  void Update() override {
    journal.push_back("Spawner:Update");
    if (spawned) return;
    spawned = true;
    GameObject::Create("Spawned").AddComponent<Recorder>(journal, "S");
  }
  Journal& journal;
  bool spawned = false;
};

TEST_F(LifecycleTest, AnObjectCreatedDuringUpdateIsWokenAndStartedNextFrame) {
  GameObject::Create("Spawner").AddComponent<Spawner>(journal);
  Frame();
  EXPECT_THAT(journal, ElementsAre("Spawner:Update"));
  journal.clear();
  // The object came too late for the first frame's waking, so it even missed that frame's
  // LateUpdate. In the second frame S:FixedUpdate comes before Spawner:Update because the fixed
  // steps precede the Update walk.
  Frame();
  EXPECT_THAT(journal, ElementsAre("S:Awake", "S:OnEnable", "S:Start", "S:FixedUpdate", "Spawner:Update", "S:Update",
                                   "S:LateUpdate"));
}

// Destroys `target` in its Update; records whether a Ref to it still reads true in
// LateUpdate of the same frame.
class Destroyer : public Component {
 public:
  Ref<GameObject> target;
  bool armed = false;
  int refAliveInLateUpdate = -1;
  void Update() override {
    if (armed && target) Destroy(*target);
  }
  void LateUpdate() override {
    if (armed) {
      refAliveInLateUpdate = target ? 1 : 0;
      // Disarmed after one look, so a later frame cannot overwrite the result.
      armed = false;
    }
  }
};

TEST_F(LifecycleTest, DestroyIsDeferredToTheEndOfTheFrameAndTakesTheChildren) {
  GameObject& parent = GameObject::Create("Parent");
  auto& p = parent.AddComponent<Recorder>(journal, "P");
  GameObject& child = GameObject::Create("Child", &parent.transform());
  child.AddComponent<Recorder>(journal, "C", false);
  // Created last, so its Update runs after the parent's; that is why P:Update is still in the
  // journal.
  auto& killer = GameObject::Create("Killer").AddComponent<Destroyer>();
  killer.target = &parent;
  const Ref<GameObject> childRef = &child;
  const Ref<Recorder> parentComponent = &p;
  Frame();

  journal.clear();
  killer.armed = true;
  // At the end of the frame OnDisable runs on the whole tree before the first OnDestroy, and both
  // go from child to parent.
  Frame();
  EXPECT_EQ(killer.refAliveInLateUpdate, 1) << "the target lives until the frame ends";
  EXPECT_FALSE(killer.target);
  EXPECT_FALSE(childRef) << "children die with their parent";
  EXPECT_FALSE(parentComponent);
  // No LateUpdate after Destroy; the final hooks come at the end of the frame.
  EXPECT_THAT(journal,
              ElementsAre("P:FixedUpdate", "P:Update", "C:OnDisable", "P:OnDisable", "C:OnDestroy", "P:OnDestroy"));
  EXPECT_EQ(Find("Child"), nullptr);
}

TEST_F(LifecycleTest, DestroyingAComponentLeavesItsObject) {
  GameObject& obj = GameObject::Create("Obj");
  auto& a = obj.AddComponent<Recorder>(journal, "A", false);
  obj.AddComponent<Recorder>(journal, "B", false);
  Frame();
  journal.clear();
  const Ref<Recorder> ra = &a;
  Destroy(a);
  // The refusal is logged and the object keeps its Transform, which is why two components, the
  // Transform and B, remain below.
  Destroy(obj.transform());
  EXPECT_TRUE(log.Contains("a Transform cannot be destroyed"));
  Frame();
  EXPECT_FALSE(ra);
  EXPECT_THAT(journal, ElementsAre("A:OnDisable", "A:OnDestroy"));
  ASSERT_EQ(obj.components().size(), 2u);
  EXPECT_NE(obj.GetComponent<Recorder>(), nullptr);
}

TEST_F(LifecycleTest, DestroyWithADelayWaitsForGameTime) {
  GameObject& obj = GameObject::Create("Timed");
  const Ref<GameObject> ref = &obj;
  Destroy(obj, 0.1f);
  // Frames default to 0.02 s, so four fall short of the 0.1 s delay and the fifth reaches it.
  Frames(4);  // 0.08 s
  EXPECT_TRUE(ref);
  Frame();  // 0.10 s
  EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, AnObjectThatNeverWokeGetsNoOnDestroy) {
  GameObject& obj = GameObject::Create("Hidden");
  obj.AddComponent<Recorder>(journal, "H");
  // Hidden before the first frame, so Awake never ran; without Awake neither OnDisable nor
  // OnDestroy is due.
  obj.SetActive(false);
  Frame();
  Destroy(obj);
  Frame();
  EXPECT_THAT(journal, IsEmpty());
}

TEST_F(LifecycleTest, ARefReadsFalseAfterItsSlotIsReused) {
  GameObject& first = GameObject::Create("First");
  const Ref<GameObject> stale = &first;
  Destroy(first);
  // Destruction completes in this frame, which frees the slot for the next Create.
  Frame();
  GameObject& second = GameObject::Create("Second");
  const Ref<GameObject> fresh = &second;
  ASSERT_EQ(stale.handle().index, fresh.handle().index) << "the test wants the slot reused";
  EXPECT_FALSE(stale);
  EXPECT_EQ(stale.get(), nullptr);
  EXPECT_EQ(fresh.get(), &second);
  // The indices are equal, so the comparison must rest on more than the index; a bare index would
  // make the old Ref name the new object.
  EXPECT_FALSE(stale == fresh);
}

TEST_F(LifecycleTest, SetActiveCascadesToChildrenAndSilencesThem) {
  GameObject& parent = GameObject::Create("Parent");
  auto& p = parent.AddComponent<Recorder>(journal, "P", false);
  GameObject& child = GameObject::Create("Child", &parent.transform());
  auto& c = child.AddComponent<Recorder>(journal, "C", false);
  GameObject& grandchild = GameObject::Create("Off", &child.transform());
  grandchild.AddComponent<Recorder>(journal, "G", false);
  // Switched off itself, so activating its parents later must not wake it.
  grandchild.SetActive(false);
  Frame();
  journal.clear();

  // Runs the hooks inside the call, parent first, the reverse of the order used in destruction.
  // The child's own flag stays set; only its state in the hierarchy changes.
  parent.SetActive(false);
  EXPECT_THAT(journal, ElementsAre("P:OnDisable", "C:OnDisable"));
  EXPECT_FALSE(child.activeInHierarchy());
  EXPECT_TRUE(child.activeSelf());
  Frames(3);
  EXPECT_EQ(p.updates + c.updates, 2) << "no hooks while inactive";

  journal.clear();
  parent.SetActive(true);
  EXPECT_THAT(journal, ElementsAre("P:OnEnable", "C:OnEnable")) << "the grandchild stays off by itself";
  EXPECT_FALSE(grandchild.activeInHierarchy());
  Frame();
  EXPECT_EQ(p.updates, 2);
}

TEST_F(LifecycleTest, AnObjectCreatedInactiveWakesAtItsFirstActivation) {
  GameObject& hidden = GameObject::Create("Hidden");
  hidden.AddComponent<Recorder>(journal, "H", false);
  hidden.SetActive(false);
  GameObject& under = GameObject::Create("Under", &hidden.transform());
  under.AddComponent<Recorder>(journal, "U", false);
  Frames(2);
  EXPECT_THAT(journal, IsEmpty());

  // Frames have already passed, so the wake happens inside SetActive, and H is fully awake before
  // U. Start still waits for the next frame.
  hidden.SetActive(true);
  EXPECT_THAT(journal, ElementsAre("H:Awake", "H:OnEnable", "U:Awake", "U:OnEnable"));
  Frame();
  EXPECT_THAT(journal, ElementsAre("H:Awake", "H:OnEnable", "U:Awake", "U:OnEnable", "H:Start", "U:Start"));
}

TEST_F(LifecycleTest, SetActiveBeforeTheFirstFrameDoesNotWakeEarly) {
  // A builder may hide and show an object while it is still setting it up.
  GameObject& obj = GameObject::Create("Panel");
  auto& c = obj.AddComponent<NeedsConfig>();
  // Unlike an activation after frames have run, this pair leaves waking to the next frame; waking
  // here would let Awake see speed 0 instead of 3.
  obj.SetActive(false);
  obj.SetActive(true);
  c.speed = 3;
  EXPECT_EQ(c.speedSeenInAwake, -1);
  Frame();
  EXPECT_EQ(c.speedSeenInAwake, 3);
}

// Destroys its victim and creates a batch of objects during Update.
class Churner : public Component {
 public:
  Ref<GameObject> victim;
  std::vector<Ref<Recorder>> made;
  Journal* journal = nullptr;
  void Update() override {
    if (victim) Destroy(*victim);
    // One batch only; fifty creations grow the object set while it is being walked.
    if (made.empty())
      for (int i = 0; i < 50; ++i)
        made.push_back(&GameObject::Create("Made").AddComponent<Recorder>(*journal, "M", false));
  }
};

TEST_F(LifecycleTest, HooksMayChangeTheObjectSetWhileItIsWalked) {
  // Created before the victim, so its Update comes first and can destroy the victim before
  // V:Update.
  auto& churner = GameObject::Create("Churner").AddComponent<Churner>();
  churner.journal = &journal;
  auto& victim = GameObject::Create("Victim").AddComponent<Recorder>(journal, "V");
  churner.victim = &victim.gameObject();
  Frame();
  EXPECT_THAT(journal, ::testing::Contains("V:FixedUpdate"));
  EXPECT_THAT(journal, ::testing::Not(::testing::Contains("V:Update"))) << "destroyed earlier in the same walk";
  EXPECT_FALSE(churner.victim);
  // Created after this frame's waking, so they get their first Update in the next frame.
  for (const auto& m : churner.made) EXPECT_EQ(m->updates, 0);
  Frame();
  for (const auto& m : churner.made) EXPECT_EQ(m->updates, 1);
}

class Marker : public Component {};
class OtherMarker : public Component {};

TEST_F(LifecycleTest, FindObjectsOfTypeListsActiveObjectsInCreationOrder) {
  auto& a = GameObject::Create("A").AddComponent<Marker>();
  GameObject& b = GameObject::Create("B");
  b.AddComponent<Marker>();
  b.SetActive(false);
  GameObject& c = GameObject::Create("C");
  c.AddComponent<OtherMarker>();
  auto& c1 = c.AddComponent<Marker>();
  auto& disabled = GameObject::Create("D").AddComponent<Marker>();
  // A disabled component is still listed; only the one on the inactive object B drops out.
  disabled.SetEnabled(false);
  EXPECT_THAT(FindObjectsOfType<Marker>(), ElementsAre(&a, &c1, &disabled)) << "before waking, too";
  Frame();
  EXPECT_THAT(FindObjectsOfType<Marker>(), ElementsAre(&a, &c1, &disabled));
  EXPECT_EQ(FindObjectOfType<OtherMarker>(), c.GetComponent<OtherMarker>());
  // The query leaves it out at once, although the final hooks and the clearing of Refs wait for
  // the end of the frame.
  Destroy(a.gameObject());
  EXPECT_THAT(FindObjectsOfType<Marker>(), ElementsAre(&c1, &disabled)) << "a destroyed one is gone at once";
}

TEST_F(LifecycleTest, FindByNameOrPathSeesInactiveObjects) {
  GameObject& canvas = GameObject::Create("Canvas");
  GameObject& ui = GameObject::Create("UI", &canvas.transform());
  GameObject& pause = GameObject::Create("PauseBtn", &ui.transform());
  ui.SetActive(false);
  GameObject& kept = GameObject::Create("Manager");
  DontDestroyOnLoad(kept);
  // A second root of the same name: the bare name finds the first, but Canvas/Other must go on
  // past the first, which has no such child.
  GameObject& secondCanvas = GameObject::Create("Canvas");
  GameObject& other = GameObject::Create("Other", &secondCanvas.transform());
  Frame();

  struct Case {
    const char* query;
    GameObject* expected;
  };
  const Case cases[] = {
      {"Canvas/UI/PauseBtn", &pause},
      {"/Canvas/UI/PauseBtn", &pause},
      {"PauseBtn", &pause},
      {"UI", &ui},
      {"Canvas", &canvas},
      {"Canvas/Other", &other},
      {"Manager", &kept},
      {"UI/PauseBtn", nullptr},
      {"Canvas/UI/Nope", nullptr},
      {"Nope", nullptr},
      {"", nullptr},
  };
  // A path has to start at a root, so UI/PauseBtn finds nothing, while a single name matches at
  // any depth.
  for (const Case& c : cases) EXPECT_EQ(Find(c.query), c.expected) << c.query;
  EXPECT_EQ(canvas.transform().Find("UI/PauseBtn"), &pause.transform());
  EXPECT_EQ(canvas.transform().Find("PauseBtn"), nullptr) << "relative paths start at the children";
}

TEST_F(LifecycleTest, FindGameObjectsWithTagSkipsInactiveOnes) {
  GameObject& a = GameObject::Create("A");
  GameObject& b = GameObject::Create("B");
  GameObject& c = GameObject::Create("C");
  for (GameObject* g : {&a, &b, &c}) g->SetTag("Page");
  b.SetActive(false);
  EXPECT_THAT(FindGameObjectsWithTag("Page"), ElementsAre(&a, &c));
  EXPECT_EQ(FindWithTag("Page"), &a);
  EXPECT_EQ(FindWithTag("Player"), nullptr);
}

TEST(EngineTeardown, DestroysEveryObjectWithItsHooks) {
  LogCapture log;
  Journal journal;
  Ref<GameObject> survivor;
  {
    Engine engine;
    GameObject& kept = GameObject::Create("Kept");
    kept.AddComponent<Recorder>(journal, "K", false);
    DontDestroyOnLoad(kept);
    GameObject::Create("Plain").AddComponent<Recorder>(journal, "P", false);
    // Wakes the objects; otherwise no closing hooks would be due.
    engine.Tick(0.02);
    survivor = &kept;
    journal.clear();
  }
  // K was created first yet goes last: the object kept across scenes is destroyed after the plain
  // one.
  EXPECT_THAT(journal, ElementsAre("P:OnDisable", "P:OnDestroy", "K:OnDisable", "K:OnDestroy"));
  EXPECT_EQ(Engine::current(), nullptr);
  EXPECT_FALSE(survivor);
  // A Ref from an earlier engine never matches an object of the next one.
  Engine next;
  // Gives the new engine an object that the old handle could wrongly match.
  GameObject::Create("New");
  EXPECT_FALSE(survivor);
}

}  // namespace
