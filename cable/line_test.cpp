/*
 * Has an empty body: a call returns at once.
 */
#include "cable/line_test.h"

void cable_line_test() {}
