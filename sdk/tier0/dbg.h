#pragma once
#include "tier0/platform.h"
