/*
 * Supplies a reset hook that keeps no state and does nothing.
 */
#include "lvsf_rest.h"

void lvsf_rest_reset() {}
