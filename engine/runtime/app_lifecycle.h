#pragma once
// The injection point of Application's lifecycle events: the window back-end, the
// script runner and tests report here, between frames or from EngineSystem::PollEvents.
// The runtime raises them at the start of the next frame (this one, from PollEvents),
// after the input is latched, so a pause they cause counts before any Update.

#include "platform/application.h"

class AppLifecycle {
 public:
  static void Inject(AppEvent event);
};
