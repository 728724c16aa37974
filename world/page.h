#pragma once
// A page's identity: an online player names the page it collected by this id.

#include "platform/scene.h"

class Page final : public Component {
 public:
  int Id = 0;
};
