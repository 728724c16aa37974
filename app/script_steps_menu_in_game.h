#pragma once
// Script state of the in-game menu: "pause" and "options" (docs/scripts.md).

void RegisterMenuInGameScriptSteps();
