// The cloud's prefix answer to a selection read, served by the offline
// transport; a stored selection is handed out only as an id list.
#include <cstring>

#include "fuzz_support.h"
#include "harden_offline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool prepared = harden_offline::write_dir(fuzz::work_dir());
    if (!prepared)
        __builtin_trap();
    fuzz::write_file("cloud_kv.json", data, size);
    lvsubfetch_shutdown();
    if (lvsubfetch_set_fake_http(fuzz::work_dir().c_str()) || harden_offline::install_hosts())
        __builtin_trap();
    lvsubfetch_arm_writes(1);
    char csv[64];
    int rc = lvsubfetch_cloud_get_enabled("user7", 0, "tt0111161", 1, 1, csv, sizeof csv);
    fuzz::check_code(rc, {0, 3, 5, 6});
    if (rc != 0 && csv[0])
        __builtin_trap();
    for (const char *p = csv; *p; p++) {
        if (!((*p >= '0' && *p <= '9') || *p == ',' || *p == '-'))
            __builtin_trap();
    }
    return 0;
}
