/*
 * Picks the editor's enlargement from two sources in order, the host's options and then the
 * environment. Each source returns 0 for "no usable value", so a missing, malformed or
 * out-of-range setting falls through to the next, and 1 is the last resort.
 */
#include "editor/ui_scale.h"

#include <cstdlib>
#include <cstring>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

namespace {

constexpr double MAX_SCALE = 8;

// Out-of-range values are dropped, not clamped: 0.5 and 9 both give 0, as does a NaN, which fails
// the comparison.
double usable(double scale) { return scale >= 1 && scale <= MAX_SCALE ? scale : 0; }

const void* feature_data(const LV2_Feature* const* features, const char* uri)
{
    for (; features && *features; ++features)
        if (strcmp((*features)->URI, uri) == 0)
            return (*features)->data;
    return nullptr;
}

double host_scale_factor(const LV2_Feature* const* features)
{
    const auto* map = static_cast<const LV2_URID_Map*>(feature_data(features, LV2_URID__map));
    const auto* option = static_cast<const LV2_Options_Option*>(feature_data(features, LV2_OPTIONS__options));
    if (!map || !map->map || !option)
        return 0;
    const LV2_URID scale_factor = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID float_type = map->map(map->handle, LV2_ATOM__Float);
    // The array ends at a zero key. The first full match decides, even if its value is unusable.
    for (; option->key; ++option) {
        if (option->key == scale_factor && option->type == float_type &&
            option->size == sizeof(float) && option->value) {
            float value;
            memcpy(&value, option->value, sizeof value);
            return usable(value);
        }
    }
    return 0;
}

// GTK's own setting for the whole desktop, an integer.
double desktop_scale()
{
    const char* text = getenv("GDK_SCALE");
    if (!text || !*text)
        return 0;
    char* end;
    const long value = strtol(text, &end, 10);
    // The whole text must parse: "2" gives 2, but "1.5" stops at the point and gives 0.
    return *end == '\0' ? usable(static_cast<double>(value)) : 0;
}

}  // namespace

double editor_scale(const LV2_Feature* const* features)
{
    if (const double scale = host_scale_factor(features))
        return scale;
    if (const double scale = desktop_scale())
        return scale;
    return 1;
}
