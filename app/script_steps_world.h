#pragma once
// Script steps and state of the levels: "player", "zone", "prompt" and "doors" state,
// and the "expect", "glitch" and "teleport" steps (docs/scripts.md).

void RegisterWorldScriptSteps();
