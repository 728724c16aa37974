#pragma once
// Script state of the menu: "menu" (the mode window, its page and labels, the review
// window, the focus), "prefs" (the menu's stored unlocks and choices), "house_ad" and
// "language" (docs/scripts.md).

void RegisterMenuScriptSteps();
