// How much larger than its natural size the editor opens on a HiDPI
// desktop. Host UI thread, at instantiation.
#pragma once

#include <lv2/core/lv2.h>

// Window pixels per CSS pixel of the page: the host's ui:scaleFactor option
// (which needs urid:map to be read), else the GDK_SCALE the host runs with,
// else 1. Values outside 1..8 count as 1.
double editor_scale(const LV2_Feature* const* features);
