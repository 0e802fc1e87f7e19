#pragma once
// Objects that live from process start to process end, in creation order.
#include "app/WindowHook.h"
#include "net/NetworkStartup.h"

struct ProcessObjects {
    NetworkStartup networkA;
    WindowHook loginHook;
    WindowHook mainHook;
    WindowHook pluginManagerHook;
    WindowHook onlineUpgradeHook;
    WindowHook uploadConfigHook;
    WindowHook initHook;
    NetworkStartup networkB;
    WindowHook downloadConfigHook;
};

ProcessObjects& processObjects();
