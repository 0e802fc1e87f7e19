#include "plugins/PluginWork.h"

PluginWork& pluginWork() {
    static PluginWork work;
    return work;
}

int downloadPercent(int index, int count) {
    if (count <= 0) return 0;
    return int(double(index) / double(count) * 100);
}
