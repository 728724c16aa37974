/*
 * Creates a root object whose one added component runs the networking.
 */
#include "scenes/prefabs_online.h"

#include "online/network_manager.h"

GameObject& MakeNetworkManager() {
  GameObject& go = GameObject::Create("NetworkManager");
  go.AddComponent<NetworkManager>();
  return go;
}
