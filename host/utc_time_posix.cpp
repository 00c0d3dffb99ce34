#include "host/utc_time.h"

std::tm utc_calendar(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    return utc;
}
