#pragma once
// A service that reaches up into the root: the include check must refuse it.
#include "services/PluginState.h"
#include "app/Tesmar.h"
