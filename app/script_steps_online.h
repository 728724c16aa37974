#pragma once
// Script state and steps of online play: "online" (the lobby and room windows, the
// client's state), and the steps "kick", "forge_kick", "expect_no_room", "touch" and
// "wait_file" for runs of several games against one server (docs/scripts.md).

void RegisterOnlineScriptSteps();
