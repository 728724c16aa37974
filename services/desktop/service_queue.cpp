/*
 * Swaps the batch out first, so posting meanwhile cannot disturb the loop.
 */
#include "services/desktop/service_queue.h"

void ServiceQueue::Pump() {
  running_.swap(queue_);
  for (auto& fn : running_) fn();
  running_.clear();
}
