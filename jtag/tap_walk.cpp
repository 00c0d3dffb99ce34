/*
 * Clocks one TCK cycle per path entry, in array order.
 */
#include "jtag/tap_paths.h"

#include "cable/tck.h"

void tap_walk(const TmsPath &path) {
    for (int i = 0; i < path.length; ++i) tck_cycle(1, path.tms[i], 0);
}
