// A settled menu costs no heap per frame: layout, hit tests, pointer moves and clicks,
// and batching for the overlay all reuse their buffers.

#include "engine/ui/ui_batch.h"
#include "tests/fixtures/counting_allocator.h"
#include "ui_fixture.h"

namespace {

TEST_F(UiTest, SteadyMenuFramesDoNotAllocate) {
  int clicks = 0;
  for (int i = 0; i < 20; ++i) {
    Button& b = MakeButton("B", {20.0f + i * 60, 100, 50, 50});
    b.onClick.Add([&] { ++clicks; });
    Box("Text", {0, 0, 50, 50}, &b.transform()).AddComponent<Text>().text = "Играть";
  }
  GameObject& view = Box("View", {100, 300, 300, 200});
  view.AddComponent<ScrollRect>();
  Box("Row", {0, 0, 300, 50}, &view.transform()).AddComponent<Image>().shape = ImageShape::RoundedRectangle;
  GameObject& s = Box("Slider", {500, 300, 300, 30});
  s.AddComponent<Image>();
  s.AddComponent<Slider>();
  ui::UiBatch batch;
  for (int i = 0; i < 10; ++i) {
    Click({45, 125});
    ui::UiSystem::current()->Build(1280, 720, &batch);
  }
  CountedAllocations counted;
  for (int i = 0; i < 50; ++i) {
    InputState::InjectMousePosition({45.0f + (i % 5), 125});
    InputState::InjectMouseButton(0, i % 2 == 0);
    Frame();
    ui::UiSystem::current()->Build(1280, 720, &batch);
  }
  EXPECT_EQ(counted.Stop(), 0);
  EXPECT_EQ(clicks, 35);
}

}  // namespace
