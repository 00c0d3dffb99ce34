#include "cable/cable_settings.h"

CableSettings cable_settings;
CableCounters cable_counters;
