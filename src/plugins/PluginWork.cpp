#include "plugins/PluginWork.h"

PluginWork& pluginWork() {
    static PluginWork work;
    return work;
}
