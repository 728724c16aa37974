/*
 * Finds a vent's cover once and toggles it on request; spots with `IsVent` false stay untouched.
 */
#include "world/vent.h"

void Vent::Awake() {
  if (VentObject || !IsVent) return;
  if (transform().childCount() > 0) VentObject = &transform().GetChild(0).gameObject();
}

void Vent::Hide() {
  if (VentObject && IsVent) VentObject->SetActive(false);
}

void Vent::Show() {
  if (VentObject && IsVent) VentObject->SetActive(true);
}
