#include "plugins/UnknownPluginsWindow.h"
