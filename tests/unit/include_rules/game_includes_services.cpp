// Game code must not reach the services: this file must fail to compile.
#include "services/desktop/desktop_services.h"
