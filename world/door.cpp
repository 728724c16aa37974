#include "world/door.h"

#include "platform/time.h"

void Door::Start() {
  _startPosition = transform().localPosition();
  _finalPosition = {_startPosition.x, EndDoorPosition, _startPosition.z};
}

void Door::Update() {
  Transform& t = transform();
  const Vec3 current = t.localPosition();
  const Vec3 target = Open ? _finalPosition : _startPosition;
  const Vec3 position = Vec3::MoveTowards(current, target, Speed * Time::deltaTime());
  // A resting panel is not touched, so physics does not re-read its collider every frame.
  if (position.x != current.x || position.y != current.y || position.z != current.z) t.SetLocalPosition(position);

  if (position == _finalPosition) {
    IsOpened = true;
    IsBlocked = false;
  } else if (position == _startPosition) {
    IsOpened = false;
    IsBlocked = false;
  } else {
    // Mid-travel the panel still counts as what it was when it set off.
    IsBlocked = true;
  }
}
