// The single-player player's vitals, interactions and the end of a match, in a small
// room built by the game's map builder (tests/fixtures/match_fixture.h).

#include <string>
#include <vector>

#include "core/preference_keys.h"
#include "platform/animation.h"
#include "platform/input.h"
#include "platform/render.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "player/enemy_behaviour.h"
#include "player/pickup_battery.h"
#include "tests/fixtures/match_fixture.h"
#include "world/glitch_effect.h"
#include "world/vent.h"

namespace {

class PlayerTest : public MatchTest {
 protected:
  // Keeps the monster out of the way: far off in the east, paused.
  void QuietMonster() {
    // A level may come without a monster; then there is nothing to move or pause.
    if (!monster) return;
    PutMonster(Cell(1, 24), 0);
    monster->SetPause(true);
    // With no sight radius it cannot notice the player, even if something ends the pause.
    monster->_viewRadius = 0;
  }
  std::string HeaderText() const {
    Transform* header = player->finishedGameUI->transform().Find("HeaderTxt");
    // A missing header gives an empty text, so the comparison fails with a readable message and no
    // null pointer is followed.
    return header ? header->gameObject().GetComponent<Text>()->text : "";
  }
  // The index is not checked: it must be below the number of pages built.
  GameObject* Page(int i) const { return built.pages[static_cast<size_t>(i)].get(); }
  void Collect(int i) {
    PutPlayer(Page(i)->transform().position());
    // The physics step has to report the player inside the page's volume before the interaction
    // can find the page.
    Frame();
    Interact();
  }
};

struct LightCase {
  float battery;
  // The switch, independent of the charge: a light that is off gives 0 even at 80.
  bool on;
  float intensity;
};

TEST_F(PlayerTest, TheFlashlightsLightFollowsTheChargeInTiers) {
  Load(2);
  QuietMonster();
  // The charges sit around the edges of the tiers. 51 still gives 3 while exactly 50 drops to 2.4,
  // so an edge belongs to the lower tier; 0.5 still shines at 1.35, and only 0 goes dark.
  for (const LightCase c :
       {LightCase{100, true, 3}, LightCase{51, true, 3}, LightCase{50, true, 2.4f}, LightCase{25, true, 2},
        LightCase{10, true, 1.35f}, LightCase{0.5f, true, 1.35f}, LightCase{0, true, 0}, LightCase{80, false, 0}}) {
    SCOPED_TRACE(c.battery);
    player->battery = c.battery;
    player->isFlashLightActive = c.on;
    Frame();
    EXPECT_FLOAT_EQ(player->flashLight->intensity, c.intensity);
  }
  // The battery bar shows the charge.
  player->isFlashLightActive = true;
  player->battery = 42;
  Frame();
  EXPECT_FLOAT_EQ(player->batterySliderSlider->value(), 42);
}

TEST_F(PlayerTest, TheBatteryRoutineAddsItsSignedValueWhileTheLightIsOn) {
  Load(2);
  QuietMonster();
  // The construction default raises the charge, with no upper limit.
  EXPECT_FLOAT_EQ(player->removeBatteryValue, 0.05f) << "the room leaves the default";
  // A moment past five seconds, enough for one addition of 0.05 and too short for a second.
  Seconds(5.01f);
  EXPECT_NEAR(player->battery, 100.05f, 1e-4f);
  player->isFlashLightActive = false;
  Seconds(5);
  EXPECT_NEAR(player->battery, 100.05f, 1e-4f) << "off: no change";

  // A draining level's negative value stops at 0 and the light goes out.
  player->isFlashLightActive = true;
  // Ends the routine started with the level. Left running, it would go on adding its 0.05 beside
  // the draining one.
  player->StopAllRoutines();
  player->battery = 50;
  // Takes 30 every second, given as a signed value that is added, so the minus sign is what makes
  // it drain.
  player->StartRoutine(player->RemoveBaterryCharge(-30, 1));
  Seconds(2.01f);
  EXPECT_NEAR(player->battery, -10 + 10, 1e-3f) << "50, 20, then -10 clamped";
  EXPECT_FLOAT_EQ(player->flashLight->intensity, 0);
  Seconds(3);
  EXPECT_FLOAT_EQ(player->battery, 0) << "an empty battery is not drained further";
}

TEST_F(PlayerTest, TheFlashlightSwitchesByButtonAndByF) {
  Load(2);
  QuietMonster();
  ASSERT_TRUE(player->FlashlightButton);
  // The light starts switched on, so the first click turns it off.
  player->FlashlightButton->onClick.Invoke();
  Frame();
  EXPECT_FALSE(player->isFlashLightActive);
  EXPECT_FLOAT_EQ(player->flashLight->intensity, 0);
  InputState::InjectKey(KeyCode::F, true);
  Frame();
  // Releasing the key and running one more frame shows that a press toggles once; a second toggle
  // would leave the light off again.
  InputState::InjectKey(KeyCode::F, false);
  Frame();
  EXPECT_TRUE(player->isFlashLightActive);
  // The interact button sets the controller's flag.
  player->InteractButton->onClick.Invoke();
  EXPECT_TRUE(fpc->m_Interact);
}

TEST_F(PlayerTest, ALeakKillsInFiveSecondsAndTheDeathMenuStays) {
  Load(2);
  QuietMonster();
  const Vec3 leak = Cell(7, 1);
  PutPlayer(leak);
  Frame();
  GlitchEffect* glitch = Find("Player/Main Camera")->GetComponent<GlitchEffect>();
  EXPECT_TRUE(glitch->enabled());
  std::vector<float> healths;
  for (int s = 0; s < 5; ++s) {
    // The first second inside already costs 20, so the readings begin at 80 and reach 0 on the
    // fifth.
    Seconds(1);
    healths.push_back(player->health);
  }
  EXPECT_EQ(healths, (std::vector<float>{80, 60, 40, 20, 0}));
  // Death is acted on in a frame after the health has reached 0, so one more is run before looking
  // at the menu.
  Frame();
  EXPECT_TRUE(player->isDeath);
  EXPECT_TRUE(player->paused);
  EXPECT_TRUE(player->inGameMenuUI->activeSelf()) << "the death menu";
  EXPECT_FALSE(player->OtherUI->activeSelf());
  // The menu is the same one that pausing would use to go on playing; a dead player must not be
  // able to continue.
  EXPECT_FALSE(
      player->inGameMenuUI->transform().Find("ContinueBtn")->gameObject().GetComponent<Button>()->interactable);
  EXPECT_FALSE(fpc->CanMove);
  EXPECT_EQ(player->animation->currentClip(), "Death");
  // Time goes on after death with the health still at 0. The events below must nevertheless appear
  // once, not once a frame.
  Seconds(3);
  EXPECT_EQ(analytics.names(), (std::vector<std::string>{"LoseHunt", "Lose AD"})) << "once, in build index 2";
  EXPECT_EQ(ads.shows(), (std::vector<std::string>{""}));
  EXPECT_TRUE(player->inGameMenuUI->activeSelf());
}

struct LoseCase {
  int buildIndex;
  // The event expected before the advert's. Two of the scenes have a fixed name; the one at index
  // 6 puts its own scene name after "Lose".
  const char* event;
};

TEST_F(PlayerTest, TheLoseEventNamesTheKindOfScene) {
  for (const LoseCase c : {LoseCase{2, "LoseHunt"}, LoseCase{3, "Lose"}, LoseCase{6, "Lose Level 2"}}) {
    SCOPED_TRACE(c.event);
    // The recorder keeps its events across loads, so each case starts from an empty list.
    analytics.Clear();
    Load(c.buildIndex);
    QuietMonster();
    // Sets the health directly, which shows that the end of the match depends on the value and not
    // on what caused the damage.
    player->health = 0;
    Frames(3);
    EXPECT_EQ(analytics.names(), (std::vector<std::string>{c.event, "Lose AD"}));
  }
}

TEST_F(PlayerTest, AHiddenOrPausedPlayerTakesNoContactDamage) {
  Load(2);
  QuietMonster();
  // Into the vent first, then moved into the leak: no damage on entry.
  PutPlayer(Cell(8, 1));
  Frame();
  Interact();
  ASSERT_FALSE(player->IsVisible);
  player->transform().SetPosition(Cell(7, 1, 6.5f));
  // The transform was written directly; this hands the new position to physics at once, so the
  // overlap with the leak is there from the first step.
  Physics::SyncTransforms();
  Seconds(3);
  EXPECT_FLOAT_EQ(player->health, 100);

  // Leaves the leak before the second half, so going back in is a new entry and the pause alone
  // has to prevent the damage.
  PutPlayer(Cell(4, 5));
  player->IsVisible = true;
  Frame();
  player->paused = true;
  PutPlayer(Cell(7, 1));
  Seconds(3);
  EXPECT_FLOAT_EQ(player->health, 100);
}

TEST_F(PlayerTest, LeavingTheLeakHiddenEndsItsDamage) {
  Load(2);
  QuietMonster();
  PutPlayer(Cell(7, 1));
  // Just after the first hit at one second and well before the second, so exactly 20 is gone.
  Seconds(1.1f);
  ASSERT_FLOAT_EQ(player->health, 80);
  GlitchEffect* glitch = Find("Player/Main Camera")->GetComponent<GlitchEffect>();
  ASSERT_TRUE(glitch->enabled());
  // As a vent does: hidden first, then moved out of the volume in the same step.
  player->IsVisible = false;
  PutPlayer(Cell(5, 5));
  // Long enough for three more hits, which would bring the health down to 20 if the damage were
  // still running.
  Seconds(3);
  EXPECT_FLOAT_EQ(player->health, 80) << "out of the leak, out of its reach";
  EXPECT_FALSE(glitch->enabled());
}

TEST_F(PlayerTest, APageIsCollectedOnceAndTheEighthWins) {
  Load(2);
  QuietMonster();
  ASSERT_EQ(built.pages.size(), 8u);
  Collect(0);
  EXPECT_EQ(player->collectedPages, 1);
  EXPECT_FALSE(Page(0)->GetComponent<BoxCollider>()->enabled());
  EXPECT_TRUE(Page(0)->activeSelf()) << "the page stays, silent and unreachable";
  EXPECT_FALSE(Page(0)->transform().GetChild(0).gameObject().activeSelf());
  EXPECT_EQ(player->pagesCountText->text, "Crewmates: 1/8");
  // The player still stands where the page was. Were the overlap still alive, these presses would
  // raise the count to 3.
  Interact();
  Interact();
  EXPECT_EQ(player->collectedPages, 1) << "a collected page cannot be entered again";

  // Stops one short of the goal, so the next check catches a win that comes too early.
  for (int i = 1; i < 7; ++i) Collect(i);
  EXPECT_EQ(player->collectedPages, 7);
  EXPECT_FALSE(player->finishedGameUI->activeSelf());
  Collect(7);
  // The win is picked up from the page count by the player's own frame, after the eighth page has
  // been collected.
  Frame();
  EXPECT_TRUE(player->finishedGameUI->activeSelf());
  EXPECT_FALSE(player->inGameMenuUI->activeSelf());
  EXPECT_EQ(HeaderText(), "You survived!");
  EXPECT_FALSE(fpc->enabled());
  EXPECT_TRUE(monster->paused()) << "the win pauses the monster";
  // The count stays at 8 during these frames; the win, its event and its advert must still come
  // once.
  Frames(10);
  EXPECT_EQ(analytics.names(), (std::vector<std::string>{"Win", "Win AD"}));
  EXPECT_EQ(ads.shows().size(), 1u);
}

TEST_F(PlayerTest, PracticeWinsAndLevelWinsNameThemselves) {
  // Set before loading so that the match starts in practice mode.
  prefs.SetInt("Practice", 1);
  Load(6);  // "Level 2"
  QuietMonster();
  // Writing the count is enough to win, so this test needs no walk from page to page.
  player->collectedPages = 8;
  Frames(2);
  EXPECT_EQ(HeaderText(), "Level complete!");
  // Practice takes precedence over the level: the same scene reports its own name in the event
  // only once practice is off.
  EXPECT_EQ(analytics.names(), (std::vector<std::string>{"PracticeWin", "Win AD"}));
  prefs.SetInt("Practice", 0);
  analytics.Clear();
  Load(6);
  QuietMonster();
  player->collectedPages = 8;
  Frames(2);
  EXPECT_EQ(analytics.names(), (std::vector<std::string>{"WinLevel Level 2", "Win AD"}));
}

TEST_F(PlayerTest, ThePracticeAdvertShowsOnceAtFourPagesAndNotWhenFourIsSkipped) {
  prefs.SetInt("Practice", 1);
  Load(2);
  EXPECT_FALSE(built.monster->gameObject().activeSelf()) << "practice has no monster";
  player->collectedPages = 4;
  // Four pages are held for three frames, so an advert without a memory of having been shown would
  // appear three times.
  Frames(3);
  player->collectedPages = 5;
  Frames(3);
  EXPECT_EQ(analytics.Count("Practice4PagesAd"), 1);
  EXPECT_EQ(ads.shows().size(), 1u);

  analytics.Clear();
  Load(2);
  // The count goes from 3 to 5 without any frame seeing 4. The advert belongs to exactly four
  // pages, not to four or more.
  player->collectedPages = 3;
  Frame();
  player->collectedPages = 5;  // two pages in one frame
  Frames(3);
  EXPECT_EQ(analytics.Count("Practice4PagesAd"), 0);
}

TEST_F(PlayerTest, RescuingTheCrewmateStoresTheLevelAndStopsTime) {
  Load(6);
  QuietMonster();
  PutPlayer(Cell(9, 6));
  Frame();
  Interact();
  EXPECT_TRUE(player->isWin);
  // The key is the level's name, and 1 marks it as completed.
  EXPECT_EQ(prefs.GetInt("Level 2", 0), 1) << "stored at once, before the panel";
  EXPECT_EQ(Time::timeScale(), 0);
  // Frames still run with the time scale at 0, so the panel can open although game time stands
  // still.
  Frame();
  EXPECT_TRUE(player->finishedGameUI->activeSelf());
  // The time scale is global; left at 0 it would also stop the game time of whatever runs next.
  Time::SetTimeScale(1);
}

TEST_F(PlayerTest, AVentTakesThePlayerInAndBackToWhereItWas) {
  Load(2);
  QuietMonster();
  // Stands 6 to the side of the vent's centre, so returning to the entry point can be told apart
  // from being put out at the vent itself.
  PutPlayer(Cell(8, 1) + Vec3{0, 0, -6});
  Frame();
  const Vec3 before = player->transform().position();
  Interact();
  EXPECT_FALSE(player->IsVisible);
  EXPECT_FALSE(fpc->CanMove);
  // Shrunk from the usual height scale of 6 while inside; leaving has to restore it, as checked
  // below.
  EXPECT_FLOAT_EQ(player->transform().localScale().y, 1);
  EXPECT_FALSE(player->Flashlight->activeSelf());
  EXPECT_TRUE(player->VentScreen->activeSelf());
  EXPECT_FALSE(player->MoveJoy->activeSelf());
  Frames(5);
  // The same interaction leads out again, now that the player is hidden.
  Interact();
  EXPECT_TRUE(player->IsVisible);
  EXPECT_TRUE(fpc->CanMove);
  EXPECT_FLOAT_EQ(player->transform().localScale().y, 6);
  // The entry point is stored at the moment of the interaction, when the player may have settled a
  // little since the position noted above, hence the wider tolerance. The return to the stored
  // point is checked tightly.
  EXPECT_NEAR(Vec3::Distance(player->_ventPosition, before), 0, 0.5f);
  EXPECT_NEAR(Vec3::Distance(player->transform().position(), player->_ventPosition), 0, 1e-3f)
      << "back where it entered";
  EXPECT_TRUE(player->Flashlight->activeSelf());
  EXPECT_FALSE(player->VentScreen->activeSelf());
}

TEST_F(PlayerTest, LowHealthPlaysTheNoiseOnlyInScaryMode) {
  for (const int scary : {1, 0}) {
    SCOPED_TRACE(scary);
    prefs.SetInt("ScaryMode", scary);
    Load(2);
    QuietMonster();
    player->health = 30;
    Frame();
    EXPECT_FALSE(player->audio->isPlaying()) << "30 % is not low yet";
    player->health = 20;
    Frame();
    // The volume is set in both modes; the mode decides just whether the sound plays.
    EXPECT_FLOAT_EQ(player->audio->volume(), 0.5f);
    EXPECT_EQ(player->audio->isPlaying(), scary == 1);
  }
}

TEST_F(PlayerTest, BatteriesChargeOnlyBelowFullAndMayOvershoot) {
  Load(2);
  QuietMonster();
  ASSERT_EQ(built.batteries.size(), 1u);
  PickupBattery* pickup = built.batteries[0].get();
  EXPECT_FLOAT_EQ(pickup->chargeValue, 25) << "the builder's charge when the map names none";
  // Called directly, without touching the pickup, to test the rule on charge alone.
  pickup->AddCharge(30);
  EXPECT_FLOAT_EQ(player->battery, 100) << "at exactly full nothing is added";
  player->battery = 90;
  pickup->AddCharge(30);
  // The test is made on the charge before adding: 90 is below full, so the whole 30 is added and
  // 120 is not cut back.
  EXPECT_FLOAT_EQ(player->battery, 120);

  player->battery = 40;
  PutPlayer(Cell(6, 1));
  Frame();
  EXPECT_TRUE(player->pickUpUI->activeSelf());
  Interact();
  // The full path through the pickup uses its own charge value: 40 + 25 = 65.
  EXPECT_FLOAT_EQ(player->battery, 65);
  EXPECT_FALSE(pickup->gameObject().activeSelf());
  EXPECT_FALSE(player->pickUpUI->activeSelf());
  // The press is used up by the pickup. A flag left set would act on the next thing the player
  // comes near.
  EXPECT_FALSE(fpc->m_Interact);
}

TEST_F(PlayerTest, TheHuntsFlashlightHurtsTheMonsterInSightOnly) {
  Load(3);
  ASSERT_TRUE(player->AiController) << "only the hunt's flashlight hurts";
  monster->SetPause(true);
  monster->_viewRadius = 0;  // it does not chase back
  // Half charge, the monster 50 ahead in the open: 2.5 a hit, the first at once.
  PutMonster(Cell(3, 8), 180);
  PutPlayer(Cell(8, 8), 0);
  player->battery = 50;
  // Keeps the battery routine from changing the charge, on which the strength of a hit depends, so
  // that each hit stays at 2.5.
  player->removeBatteryValue = 0;
  // Switched off, the beam hurts nothing, though the monster is in its cone.
  player->OnFlashLightClick();
  Seconds(2);
  // The monster is in view, so its untouched health is due to the switch and not to a missed line
  // of sight.
  ASSERT_TRUE(player->CanSeeEnemy());
  EXPECT_FLOAT_EQ(monster->Health, 50);
  player->OnFlashLightClick();
  Frame();
  EXPECT_FLOAT_EQ(monster->Health, 47.5f);
  Seconds(0.9f);
  EXPECT_FLOAT_EQ(monster->Health, 47.5f) << "a hit a second";
  // Together with the 0.9 above this is 1.02 seconds since the first hit, just enough for the
  // second: 47.5 - 2.5 = 45.
  Seconds(0.12f);
  EXPECT_FLOAT_EQ(monster->Health, 45);
  // Turned away: the timer freezes, no more hits.
  player->transform().SetRotation(Quat::Euler(0, 180, 0));
  Seconds(3);
  EXPECT_FLOAT_EQ(monster->Health, 45);
  EXPECT_FALSE(player->CanSeeEnemy());
}

TEST_F(PlayerTest, TheDefaultGamesFlashlightHurtsNobody) {
  Load(2);
  EXPECT_FALSE(player->AiController);
  // With no monster controller set, the sight check answers false and needs no special handling by
  // its callers.
  EXPECT_FALSE(player->CanSeeEnemy());
}

}  // namespace
