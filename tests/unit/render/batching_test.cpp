// Static renderers merged into a few large draws, kept right as they change.

#include "engine/render/meshes.h"
#include "engine/runtime/app_lifecycle.h"
#include "render_fixture.h"

namespace {

// Draws fields of static boxes through a recording backend and counts what reaches the first pass,
// to show that merging loses nothing, repeats nothing and leaks nothing. The vertex total is the
// main measure: bit 31 of a draw's source marks a merged batch, so only batches are summed, and
// the sum must equal the visible boxes times the vertices of one box. Tests change the scene, run
// a frame so the batches catch up, then compare totals, draw counts and the renderer's rebuild
// figures.
size_t StaticVertices(const render::RecordingBackend& rec, const render::RecordedPass& pass) {
  size_t n = 0;
  for (const auto& d : pass.draws)
    if (d.call.source & (1u << 31)) n += rec.VertexCount(d.call.mesh);
  return n;
}

}  // namespace

// Boxes are stored with z running fastest, so in a grid of side 20, index 1 is the neighbour of
// index 0 along z and index 20 starts the next x.
class BatchingTest : public RenderTest {
 protected:
  // A grid of static boxes seen whole from high above.
  std::vector<GameObject*> Grid(int side, float spacing, const Material& m = Material(Color{0.5f, 0.5f, 0.5f})) {
    std::vector<GameObject*> boxes;
    for (int x = 0; x < side; ++x)
      for (int z = 0; z < side; ++z) {
        GameObject& b = MakeBox({static_cast<float>(x) * spacing, 0, static_cast<float>(z) * spacing}, 0, m);
        b.GetComponent<MeshRenderer>()->SetStatic(true);
        boxes.push_back(&b);
      }
    // The middle of the grid, for the camera to hang over: side 20 at spacing 4 gives 19 × 4 × 0.5
    // = 38.
    const float mid = static_cast<float>(side - 1) * spacing * 0.5f;
    Camera& cam = MakeCamera({mid, 400, mid}, {90, 0, 0});
    // The boxes lie 400 below the camera, so the far plane must reach well past that or they would
    // be clipped and the totals fall short.
    cam.farClipPlane = 2000;
    return boxes;
  }
  const size_t kBoxVertices = render::MeshOf(MeshKind::Box).vertices.size();
};

TEST_F(BatchingTest, ThousandsOfStaticBoxesDrawInAFewDozenCalls) {
  Grid(55, 4);  // 3025 boxes
  Frame();
  const auto& pass = frame().passes.at(0);
  // The upper bound proves the merging and the lower one the splitting: a single huge batch would
  // fail as surely as one draw per box.
  EXPECT_LE(pass.draws.size(), 40u);
  EXPECT_GE(pass.draws.size(), 4u) << "split into cells, so lights and culling stay local";
  EXPECT_EQ(StaticVertices(*recorder, pass), 3025 * kBoxVertices) << "every box drawn exactly once";
}

TEST_F(BatchingTest, BatchesFollowMovesMaterialsAndRemovals) {
  std::vector<GameObject*> boxes = Grid(20, 4);  // 400 boxes
  Frame();
  // Kept as the baseline for the recolouring below, which must add exactly one draw to it.
  const size_t draws = frame().passes.at(0).draws.size();
  ASSERT_EQ(StaticVertices(*recorder, frame().passes[0]), 400 * kBoxVertices);

  // A quiet frame rebuilds nothing.
  Frame();
  EXPECT_EQ(renderer->stats().batchRebuilds, 0);

  // Moving one rebuilds its cell (and the one it moves into), not the level.
  boxes[0]->transform().SetPosition({76, 0, 76});
  Frame();
  EXPECT_GE(renderer->stats().batchRebuilds, 1);
  EXPECT_LE(renderer->stats().batchRebuilds, 2);
  EXPECT_EQ(StaticVertices(*recorder, frame().passes[0]), 400 * kBoxVertices);

  // Another look makes a draw of its own within its cell.
  boxes[1]->GetComponent<MeshRenderer>()->SetMaterial(Material(Color{1, 0, 0}));
  Frame();
  // The red box leaves its neighbours' batch, which is still drawn without it, so the count rises
  // by one and not more.
  EXPECT_EQ(frame().passes[0].draws.size(), draws + 1);
  bool red = false;
  for (const auto& d : frame().passes[0].draws) red = red || d.call.surface.color == Color{1, 0, 0};
  EXPECT_TRUE(red);

  // Disabled, hidden and destroyed ones leave their batches.
  boxes[2]->GetComponent<MeshRenderer>()->SetEnabled(false);
  boxes[3]->SetActive(false);
  Destroy(*boxes[4]);
  Frame();
  Frame();
  EXPECT_EQ(StaticVertices(*recorder, frame().passes[0]), 397 * kBoxVertices);

  // No mesh is leaked by the rebuilds.
  EXPECT_EQ(recorder->meshesAlive(), renderer->stats().staticBatches);
}

TEST_F(BatchingTest, ABigStaticAndAMovingStaticStayCorrect) {
  Grid(10, 4);
  GameObject& floor = CreatePrimitive(MeshKind::Plane, "Floor", Material(Color{0.3f, 0.3f, 0.3f}));
  // A plane is 10 wide, so this floor spans 200 while the grid of boxes spans only 36.
  floor.transform().SetLocalScale({20, 1, 20});
  floor.GetComponent<MeshRenderer>()->SetStatic(true);
  Frame();
  // A floor larger than a cell is drawn on its own rather than stretching a batch.
  EXPECT_NE(DrawOf(floor), nullptr);
  // The floor's vertices are absent from this sum because its draw does not carry the batch mark.
  EXPECT_EQ(StaticVertices(*recorder, frame().passes[0]), 100 * kBoxVertices);
}

TEST_F(BatchingTest, ANewSceneGetsAFreshGrid) {
  // Two scenes far apart, with 50 and 10 boxes, so the totals tell at once which level the batches
  // belong to.
  engine.SetBuildList({{"A",
                        [](Scene&) {
                          for (int i = 0; i < 50; ++i) {
                            GameObject& b = CreatePrimitive(MeshKind::Box, "B");
                            b.transform().SetPosition({static_cast<float>(i) * 2, 0, 0});
                            b.GetComponent<MeshRenderer>()->SetStatic(true);
                          }
                          GameObject& c = GameObject::Create("Cam");
                          c.transform().SetPosition({50, 200, 0});
                          c.transform().SetEulerAngles({90, 0, 0});
                          c.AddComponent<Camera>().farClipPlane = 1000;
                        }},
                       {"B", [](Scene&) {
                          for (int i = 0; i < 10; ++i) {
                            GameObject& b = CreatePrimitive(MeshKind::Box, "B");
                            // The new row lies about 900 from the old one, so old batches left
                            // behind could be out of view and missing from the pass. The count of
                            // living meshes at the end catches them even then.
                            b.transform().SetPosition({1000, 0, static_cast<float>(i) * 2});
                            b.GetComponent<MeshRenderer>()->SetStatic(true);
                          }
                          GameObject& c = GameObject::Create("Cam");
                          c.transform().SetPosition({1000, 200, 10});
                          c.transform().SetEulerAngles({90, 0, 0});
                          c.AddComponent<Camera>().farClipPlane = 1000;
                        }}});
  engine.StartAt(0);
  Frame();
  Frame();
  EXPECT_EQ(StaticVertices(*recorder, frame().passes.at(0)), 50 * kBoxVertices);
  SceneManager::LoadScene("B");
  Frame();
  Frame();
  EXPECT_EQ(StaticVertices(*recorder, frame().passes.at(0)), 10 * kBoxVertices);
  EXPECT_EQ(recorder->meshesAlive(), renderer->stats().staticBatches) << "the old level's batches are gone";
}

// A low-memory notice lets go of the textures nothing holds: a static batch keeps its own,
// a moving box gets its texture made again on its next draw, and a gone prop's is freed.
TEST_F(BatchingTest, LowMemoryFreesTheTexturesNoBatchHolds) {
  MakeCamera();
  Material wall(Color::white());
  wall.mainTexture = Texture::Procedural(TextureKind::Bricks, 32, 1);
  Material crate = wall;
  crate.mainTexture = Texture::Procedural(TextureKind::CrateSide, 32, 2);
  Material gone = wall;
  gone.mainTexture = Texture::Procedural(TextureKind::Noise, 32, 3);
  MakeBox({-2, 0, 0}, 0, wall).GetComponent<MeshRenderer>()->SetStatic(true);
  GameObject& moving = MakeBox({2, 0, 0}, 0, crate);
  GameObject& prop = MakeBox({0, 2, 0}, 0, gone);
  Frame();
  ASSERT_EQ(renderer->cachedTextureCount(), 3u);
  Destroy(prop);
  Frame();

  AppLifecycle::Inject(AppEvent::LowMemory);
  Frame();
  ASSERT_NE(DrawOf(moving), nullptr);
  EXPECT_NE(DrawOf(moving)->call.surface.texture, 0u) << "made again for the box still drawn";
  EXPECT_EQ(renderer->cachedTextureCount(), 2u) << "the batch's and the moving box's, not the gone prop's";
}
