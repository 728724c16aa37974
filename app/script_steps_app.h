#pragma once
// Script steps of the application's place on screen: {"app": "background"} and the
// rest send the game away and back as a phone would, and "app" state says where it
// is (docs/scripts.md).

void RegisterAppScriptSteps();
