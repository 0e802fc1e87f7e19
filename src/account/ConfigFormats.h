#pragma once
// The stored names, the bundle and the compressed container are portable.
#include "core/ConfigFormats.h"
