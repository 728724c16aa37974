// Game code must not reach the services: this file must fail to compile.
#include "services/basic/basic_services.h"
