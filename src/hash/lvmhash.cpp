#include "hash/lvmhash.h"

static char g_result[256];
static char g_error[256];

int lvmhash_opensubtitles_file(const char *) { return LVMHASH_ERR_FILE; }
int lvmhash_shooter_file(const char *, const char *) { return LVMHASH_ERR_FILE; }
const char *lvmhash_result() { return g_result; }
const char *lvmhash_last_error() { return g_error; }
