#pragma once
// Script state and steps of a single-player match: the "match" state (the player's
// vitals and pages, the monster, the pages' places, the screamers, the ads, the pause)
// and the steps a bot needs: "set_pref", "face", "walk_to", "follow" and
// "collect_pages" (docs/scripts.md).

void RegisterMatchScriptSteps();
