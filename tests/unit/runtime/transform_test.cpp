// Transforms: world values through parents, re-parenting, versions, children.

#include "runtime_fixture.h"

using ::testing::ElementsAre;

namespace {

// Checks how a transform's local and world values follow from each other through its parents, and
// what re-parenting does to them. The tests build small hierarchies, move or re-parent a node, and
// compare both sets of values with results worked out by hand. They also cover version counts,
// child order, refused cycles and the hooks that re-parenting sets off. The numbers rest on a yaw
// of +90 degrees turning +z to +x and +x to -z.
class TransformTest : public RuntimeTest {};

TEST_F(TransformTest, WorldValuesComposeThroughParents) {
  Transform& parent = GameObject::Create("Parent").transform();
  parent.SetPosition({10, 0, 0});
  parent.SetRotation(Quat::Euler(0, 90, 0));
  parent.SetLocalScale({2, 2, 2});
  Transform& child = GameObject::Create("Child", &parent).transform();
  EXPECT_EQ(child.position(), Vec3(10, 0, 0)) << "a new child sits at its parent's origin";
  child.SetLocalPosition({0, 0, 1});

  // Scale comes first, then rotation, then translation: (0,0,1) doubles to (0,0,2), turns to
  // (2,0,0) and lands at (12,0,0).
  EXPECT_EQ(child.position(), Vec3(12, 0, 0));
  EXPECT_EQ(child.forward(), Vec3::right());
  EXPECT_EQ(child.lossyScale(), Vec3(2, 2, 2));
  EXPECT_EQ(child.TransformPoint({0, 1, 0}), Vec3(12, 2, 0));
  EXPECT_EQ(child.InverseTransformPoint({12, 2, 0}), Vec3(0, 1, 0));

  child.SetPosition({10, 0, -4});
  // The way back undoes this in reverse: the offset (0,0,-4) turns back to (4,0,0) and halves to
  // (2,0,0).
  EXPECT_EQ(child.localPosition(), Vec3(2, 0, 0));
  child.SetRotation(Quat::identity());
  EXPECT_EQ(child.forward(), Vec3::forward());
  EXPECT_TRUE(child.localRotation() == Quat::Euler(0, -90, 0));
}

TEST_F(TransformTest, SetParentKeepsTheWorldPlaceOrTheLocalValues) {
  Transform& parent = GameObject::Create("Parent").transform();
  parent.SetPositionAndRotation({0, 5, 0}, Quat::Euler(0, 180, 0));
  Transform& a = GameObject::Create("A").transform();
  a.SetPosition({1, 0, 0});
  Transform& b = GameObject::Create("B").transform();
  b.SetPosition({1, 0, 0});

  a.SetParent(&parent, /*worldPositionStays=*/true);
  EXPECT_EQ(a.position(), Vec3(1, 0, 0));
  EXPECT_EQ(a.forward(), Vec3::forward());
  // The offset from the parent is (1,-5,0), and undoing the half turn flips x.
  EXPECT_EQ(a.localPosition(), Vec3(-1, -5, 0));

  b.SetParent(&parent, /*worldPositionStays=*/false);
  EXPECT_EQ(b.localPosition(), Vec3(1, 0, 0));
  // Here the local (1,0,0) is kept and the parent's half turn and height are applied to it, so the
  // object moves.
  EXPECT_EQ(b.position(), Vec3(-1, 5, 0));

  // Called without the flag, it keeps the world place, as passing true does.
  a.SetParent(nullptr);
  EXPECT_EQ(a.position(), Vec3(1, 0, 0));
  EXPECT_EQ(a.parent(), nullptr);
  EXPECT_EQ(parent.childCount(), 1);
}

TEST_F(TransformTest, VersionGrowsWhenItOrAnAncestorMoves) {
  Transform& root = GameObject::Create("Root").transform();
  Transform& child = GameObject::Create("Child", &root).transform();
  Transform& sibling = GameObject::Create("Sibling", &root).transform();
  const uint64_t c0 = child.version(), s0 = sibling.version();
  root.SetPosition({1, 2, 3});
  EXPECT_EQ(child.version(), c0 + 1);
  sibling.SetLocalRotation(Quat::Euler(0, 10, 0));
  EXPECT_EQ(child.version(), c0 + 1) << "a sibling's move is not ours";
  // One step for the root's move and one for its own rotation.
  EXPECT_EQ(sibling.version(), s0 + 2);
  EXPECT_EQ(child.position(), Vec3(1, 2, 3)) << "cached world values follow the parent";
}

TEST_F(TransformTest, ChildrenKeepTheirOrderAndCannotAdoptTheirAncestors) {
  Transform& root = GameObject::Create("Root").transform();
  Transform& a = GameObject::Create("A", &root).transform();
  Transform& b = GameObject::Create("B", &root).transform();
  Transform& deep = GameObject::Create("Deep", &a).transform();
  EXPECT_EQ(&root.GetChild(0), &a);
  EXPECT_EQ(&root.GetChild(1), &b);
  EXPECT_EQ(b.GetSiblingIndex(), 1);
  EXPECT_TRUE(deep.IsChildOf(root));
  EXPECT_FALSE(root.IsChildOf(deep));
  EXPECT_EQ(root.Find("A/Deep"), &deep);

  // The request would close a loop through A and Deep; it is logged and leaves the hierarchy as it
  // was.
  root.SetParent(&deep);
  EXPECT_EQ(root.parent(), nullptr);
  EXPECT_TRUE(log.Contains("cannot become a child of its own descendant"));

  a.SetParent(&b);
  EXPECT_EQ(root.childCount(), 1);
  // A takes its subtree along, so Deep is found under the new path.
  EXPECT_EQ(root.Find("B/A/Deep"), &deep);
}

TEST_F(TransformTest, ParentingUnderAnInactiveObjectDeactivates) {
  GameObject& hidden = GameObject::Create("Hidden");
  hidden.SetActive(false);
  GameObject& obj = GameObject::Create("Obj");
  obj.AddComponent<Recorder>(journal, "O", false);
  Frame();
  journal.clear();
  obj.transform().SetParent(&hidden.transform());
  EXPECT_FALSE(obj.activeInHierarchy());
  EXPECT_THAT(journal, ElementsAre("O:OnDisable"));
  obj.transform().SetParent(nullptr);
  // Coming back out enables the component again without a second Awake or Start.
  EXPECT_THAT(journal, ElementsAre("O:OnDisable", "O:OnEnable"));
}

TEST_F(TransformTest, MovementHelpers) {
  Transform& t = GameObject::Create("T").transform();
  t.Translate({0, 0, 2});
  t.Rotate({0, 90, 0});
  EXPECT_EQ(t.forward(), Vec3::right());
  // Turns both place and heading about the origin: (0,0,2) goes to (2,0,0), and the forward axis
  // from +x to -z.
  t.RotateAround(Vec3::zero(), Vec3::up(), 90);
  EXPECT_EQ(t.position(), Vec3(2, 0, 0));
  EXPECT_EQ(t.forward(), Vec3::back());
  // The target is straight along +z from (2,0,0), so the earlier turns are replaced, not added to.
  t.LookAt({2, 0, 5});
  EXPECT_EQ(t.forward(), Vec3::forward());
  EXPECT_EQ(t.up(), Vec3::up());
}

}  // namespace
