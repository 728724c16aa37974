/*
 * Builds the loading screen and the hidden consent window, both served by one LoadingScript. The
 * script is created before the window because the window's buttons hold a Ref to it; the bar and
 * the window are then stored in the script, which decides when to show the question.
 */
#include "core/loading_script.h"
#include "platform/i18n.h"
#include "scenes/prefabs_core.h"
#include "scenes/prefabs_ui.h"
#include "scenes/scene_builders.h"

namespace {

// The first-run question, over everything; hidden until the script decides.
GameObject& MakeConsentWindow(LoadingScript& script) {
  GameObject& canvas = MakeCanvas("ConsentCanvas", 10);
  Image& window = MakePanel("ConsentWindow", canvas.transform(), Color{0, 0, 0, 0.75f});
  Image& panel = MakePanel("Panel", window.transform(), ui_look::kPanel, {0.5f, 0.5f}, {1240, 700});
  panel.shape = ImageShape::RoundedRectangle;
  panel.cornerRadius = 28;
  Transform& body = panel.transform();

  MakeLabel("Title", body, Tr("ConsentTitle"), 64, TextAnchor::MiddleCenter, {0.5f, 1}, {1120, 100}, {0, -70});
  MakeLabel("Text", body, Tr("ConsentText"), 38, TextAnchor::UpperCenter, {0.5f, 0.5f}, {1080, 260}, {0, 20});

  // The three handlers share this Ref and test it on each click, so a click with the script gone
  // does nothing.
  const Ref<LoadingScript> target(&script);
  Button& agree =
      MakeButton("AgreeButton", body, Tr("ConsentAgree"), ui_look::kPrimary, {0.5f, 0}, {460, 110}, {-250, 190});
  agree.onClick.Add([target] {
    if (target) target->OnConsent(true);
  });
  Button& decline =
      MakeButton("DeclineButton", body, Tr("ConsentDecline"), ui_look::kSecondary, {0.5f, 0}, {460, 110}, {250, 190});
  decline.onClick.Add([target] {
    if (target) target->OnConsent(false);
  });
  Button& more =
      MakeButton("MoreInfoButton", body, Tr("ConsentMoreInfo"), Color::clear(), {0.5f, 0}, {420, 70}, {0, 70});
  more.GetComponentInChildren<Text>()->fontSize = 32;
  more.onClick.Add([target] {
    if (target) target->MoreInfo();
  });

  // Hiding the dimming panel hides the whole question with it; the returned object is the one to
  // activate, while its canvas stays active.
  window.gameObject().SetActive(false);
  return window.gameObject();
}

}  // namespace

void BuildLoadingScene(Scene&) {
  MakeGameManager();

  GameObject& canvas = MakeCanvas("Canvas");
  Transform& root = canvas.transform();
  MakePanel("Background", root, ui_look::kBackdrop).raycastTarget = false;
  MakeLabel("LoadingText", root, Tr("Loading"), 44, TextAnchor::MiddleCenter, {0.5f, 0}, {900, 70}, {0, 200});
  Slider& bar = MakeBar("LoadingBar", root, {0.5f, 0}, {900, 28}, {0, 140});
  bar.minValue = 0;
  // The range is in seconds, so the bar's value is a time and not a fraction.
  bar.maxValue = LoadingScript::kLoadingSeconds;
  bar.SetValueWithoutNotify(0);

  LoadingScript& script = GameObject::Create("LoadingScript").AddComponent<LoadingScript>();
  script.Slider = Ref<Slider>(&bar);
  script.consentWindow = Ref<GameObject>(&MakeConsentWindow(script));
}
