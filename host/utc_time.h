#pragma once
#include <ctime>

// The calendar time of t in UTC (the C library's reentrant gmtime of each system).
std::tm utc_calendar(std::time_t t);
