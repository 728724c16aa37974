// The match is below online play: this file must fail to compile.
#include "online/network_manager.h"
