#pragma once
// The path rule is portable: it lives with the parsers.
#include "core/SafePath.h"
