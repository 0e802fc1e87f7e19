#pragma once
// The plug-in records are plain data shared with the portable manifest parser.
#include "core/PluginRecord.h"
