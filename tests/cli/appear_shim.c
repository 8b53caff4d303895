/* Preloaded into the program by a test: after the first fsync, the file
 * named by LVSF_TEST_APPEAR appears with "theirs" in it, as if another
 * program wrote it between the check of a name and the rename into it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

int fsync(int fd)
{
    static int (*real_fsync)(int);
    if (!real_fsync)
        real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    int rc = real_fsync(fd);
    const char *path = getenv("LVSF_TEST_APPEAR");
    int other = path ? open(path, O_WRONLY | O_CREAT | O_EXCL, 0644) : -1;
    if (other >= 0) {
        if (write(other, "theirs", 6) != 6)
            abort();
        close(other);
    }
    return rc;
}
