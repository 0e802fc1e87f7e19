#include "ui/CrystalProgressBar.h"
