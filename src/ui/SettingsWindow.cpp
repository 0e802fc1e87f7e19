#include "ui/SettingsWindow.h"
