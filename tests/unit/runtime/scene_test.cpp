// Scene loading: the build list, deferred requests, keep-across-loads, notifications.

#include "runtime_fixture.h"

using ::testing::ElementsAre;

namespace {

// Listens to the scene notifications for as long as it lives.
class SceneListener : public Component {
 public:
  explicit SceneListener(Journal& j) : journal(j) {}
  void Awake() override {
    // The handlers capture this, so the tokens are kept for OnDestroy; a handler left registered
    // would be called on a component that is gone.
    loaded = SceneManager::sceneLoaded().Add([this](Scene& s) { journal.push_back("loaded:" + s.name()); });
    unloaded = SceneManager::sceneUnloaded().Add([this](Scene& s) { journal.push_back("unloaded:" + s.name()); });
  }
  void OnDestroy() override {
    SceneManager::sceneLoaded().Remove(loaded);
    SceneManager::sceneUnloaded().Remove(unloaded);
  }
  Journal& journal;
  EventToken loaded, unloaded;
};

// A one-instance manager the way the game writes them: the first copy registers and is
// kept, a later copy removes itself.
class Manager : public Component {
 public:
  static inline Ref<Manager> instance;
  int starts = 0;
  void Awake() override {
    if (!instance) {
      instance = this;
    } else {
      // Destroy does not end the object here: it lives to the end of the frame, and Awake carries
      // on to the call below.
      Destroy(gameObject());
    }
    DontDestroyOnLoad(gameObject());
  }
  void Start() override { ++starts; }
};

class SceneTest : public RuntimeTest {
 protected:
  void SetUp() override {
    std::vector<SceneEntry> list;
    for (const char* name : {"Loading", "Menu", "Level 0"}) {
      // name is captured by value because the loop variable is gone when the builder runs; the
      // text it points to is a literal and stays.
      list.push_back({name, [this, name](Scene& scene) {
                        // The build index follows the order of the names above, so the array needs
                        // one slot for each of them.
                        ++builds[scene.buildIndex()];
                        GameObject& root = GameObject::Create(std::string(name) + "Root");
                        // Frame hooks are off, which leaves only the lifecycle entries to compare.
                        root.AddComponent<Recorder>(journal, name, false);
                        // The flag is read when the scene is built, so a test may set it after
                        // SetUp as long as it does so before the frame that loads.
                        if (withManager) GameObject::Create("Manager").AddComponent<Manager>();
                      }});
    }
    engine.SetBuildList(std::move(list));
  }
  // The static reference outlasts the test. TearDown runs before the fixture's destructor takes
  // the engine down, so it is dropped while the engine still exists.
  void TearDown() override { Manager::instance.Reset(); }

  int builds[3] = {0, 0, 0};
  bool withManager = false;
};

TEST_F(SceneTest, StartAtLoadsOnTheFirstFrame) {
  ASSERT_TRUE(engine.StartAt(0));
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex(), -1) << "the request waits for the frame";
  Frame();
  const Scene& s = SceneManager::GetActiveScene();
  EXPECT_EQ(s.name(), "Loading");
  EXPECT_EQ(s.buildIndex(), 0);
  EXPECT_TRUE(s.isLoaded());
  ASSERT_NE(Find("LoadingRoot"), nullptr);
  EXPECT_EQ(&Find("LoadingRoot")->scene(), &s);
  EXPECT_EQ(SceneManager::sceneCountInBuildSettings(), 3);
  EXPECT_EQ(SceneManager::NameOfBuildIndex(2), "Level 0");
  // An index past the end gives an empty name, and an unknown name gives -1.
  EXPECT_EQ(SceneManager::NameOfBuildIndex(3), "");
  EXPECT_EQ(SceneManager::BuildIndexOfName("Menu"), 1);
  EXPECT_EQ(SceneManager::BuildIndexOfName("Nope"), -1);
}

TEST_F(SceneTest, StartAtByNameAndUnknownScenes) {
  EXPECT_FALSE(engine.StartAt(7));
  EXPECT_FALSE(engine.StartAt("Nope"));
  EXPECT_TRUE(log.Contains("no scene named \"Nope\""));
  ASSERT_TRUE(engine.StartAt("Menu"));
  Frame();
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Menu");
  SceneManager::LoadScene(42);
  SceneManager::LoadScene("Nowhere");
  Frame();
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Menu") << "a bad request changes nothing";
  // One error for each bad request: two from StartAt, which also returns false at once, and two
  // from LoadScene.
  EXPECT_EQ(log.Count(LogLevel::Error), 4u);
}

TEST_F(SceneTest, LoadsAreDeferredAndTheLastRequestWins) {
  engine.StartAt(0);
  Frame();
  SceneManager::LoadScene(1);
  // Replaces the request for scene 1, which is still waiting for the frame; requests by name and
  // by index share the same place.
  SceneManager::LoadScene("Level 0");
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Loading");
  ASSERT_NE(Find("LoadingRoot"), nullptr);
  Frame();
  EXPECT_EQ(SceneManager::GetActiveScene().name(), "Level 0");
  EXPECT_EQ(builds[1], 0) << "the overridden request never builds";
  EXPECT_EQ(Find("LoadingRoot"), nullptr);
}

TEST_F(SceneTest, HookOrderAcrossALoad) {
  GameObject& listener = GameObject::Create("Listener");
  listener.AddComponent<SceneListener>(journal);
  // Without this the listener would go with the scene it was made in and miss the later
  // notifications.
  DontDestroyOnLoad(listener);
  engine.StartAt(0);
  Frame();
  journal.clear();

  SceneManager::LoadScene(1);
  Frame();
  // The old scene is torn down before the new one is built. Both notifications wait until the new
  // objects are awake and enabled, and Start follows them within the same frame.
  EXPECT_THAT(journal, ElementsAre("Loading:OnDisable", "Loading:OnDestroy", "Menu:Awake", "Menu:OnEnable",
                                   "unloaded:Loading", "loaded:Menu", "Menu:Start"));
}

TEST_F(SceneTest, TheFirstLoadReportsNoUnloadedScene) {
  GameObject& listener = GameObject::Create("Listener");
  listener.AddComponent<SceneListener>(journal);
  DontDestroyOnLoad(listener);
  engine.StartAt(1);
  Frame();
  // A scene with build index -1 is active before the first load, but leaving it is not announced.
  EXPECT_THAT(journal, ElementsAre("Menu:Awake", "Menu:OnEnable", "loaded:Menu", "Menu:Start"));
}

TEST_F(SceneTest, KeptObjectsSurviveLoadsWithTheirChildren) {
  engine.StartAt(0);
  Frame();
  GameObject& keeper = GameObject::Create("Keeper");
  GameObject& child = GameObject::Create("Part", &keeper.transform());
  DontDestroyOnLoad(keeper);
  const Ref<GameObject> k = &keeper, c = &child;
  EXPECT_EQ(keeper.scene().name(), "DontDestroyOnLoad");
  // Only the parent was marked; the child moves to the keeping scene with it.
  EXPECT_EQ(&child.scene(), &keeper.scene());

  SceneManager::LoadScene(1);
  Frame();
  SceneManager::LoadScene(2);
  Frame();
  EXPECT_TRUE(k);
  EXPECT_TRUE(c);
  EXPECT_EQ(Find("Keeper/Part"), &child);
  // Kept objects belong to their own scene, so they are not among the active scene's roots.
  EXPECT_THAT(SceneManager::GetActiveScene().GetRootGameObjects(), ElementsAre(Find("Level 0Root")));
}

TEST_F(SceneTest, ReloadingTheActiveSceneGivesAFreshCopy) {
  engine.StartAt(1);
  Frame();
  // A Ref turns false when its object is destroyed, which tells the old root from the new one of
  // the same name.
  const Ref<GameObject> before = Find("MenuRoot");
  ASSERT_TRUE(before);
  SceneManager::LoadScene(SceneManager::GetActiveScene().name());
  Frame();
  EXPECT_FALSE(before);
  EXPECT_NE(Find("MenuRoot"), nullptr);
  EXPECT_EQ(builds[1], 2);
}

TEST_F(SceneTest, ASecondManagerRemovesItselfAndTheFirstIsKept) {
  withManager = true;
  engine.StartAt(0);
  Frame();
  ASSERT_TRUE(Manager::instance);
  Manager* first = Manager::instance.get();
  SceneManager::LoadScene(0);
  Frame();
  EXPECT_EQ(Manager::instance.get(), first);
  // The second load neither replaced the first manager nor ran its Start again.
  EXPECT_EQ(first->starts, 1);
  EXPECT_EQ(FindObjectsOfType<Manager>().size(), 1u) << "the copy went at the end of its first frame";
}

TEST_F(SceneTest, ObjectsCreatedDuringALoadGoIntoTheNewScene) {
  std::vector<SceneEntry> list;
  Scene* seenActive = nullptr;
  // The builder captures locals by reference, so it may run only while this test body does; the
  // Frame call below sees to that.
  list.push_back({"Only", [&](Scene& scene) {
                    seenActive = &SceneManager::GetActiveScene();
                    GameObject::Create("Made");
                    // The new scene is already the active one while its builder runs, and that is
                    // how Create knows where to put the object.
                    EXPECT_EQ(&scene, seenActive);
                  }});
  engine.SetBuildList(std::move(list));
  engine.StartAt(0);
  Frame();
  ASSERT_NE(Find("Made"), nullptr);
  EXPECT_EQ(&Find("Made")->scene(), seenActive);
  EXPECT_EQ(&SceneManager::GetActiveScene(), seenActive);
}

}  // namespace
