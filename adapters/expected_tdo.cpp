#include "adapters/expected_tdo.h"

#include <cstddef>

ExpectedTdo expected_tdo(int length, const uint16_t *positions, int position_count, const uint8_t *expected) {
    ExpectedTdo tdo;
    tdo.levels.assign(static_cast<size_t>(length), 0);
    tdo.mask.assign(static_cast<size_t>(length), 0);
    for (int i = 0; i < position_count; ++i) {
        if (positions[i] >= length) continue;
        tdo.levels[positions[i]] = expected[i] ? 1 : 0;
        tdo.mask[positions[i]] = 1;
    }
    return tdo;
}
