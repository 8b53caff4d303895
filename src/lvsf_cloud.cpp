/*
 * Gives shutdown a cloud hook to call that does nothing.
 */
#include "lvsf_cloud.h"

void lvsf_cloud_disarm() {}
