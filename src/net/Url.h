#pragma once
// Addresses are parsed by the portable core.
#include "core/Url.h"
