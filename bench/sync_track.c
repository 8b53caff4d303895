/* Analyses one video's speech and fits a subtitle to it, as a player would;
 * prints the fit and the seconds each step took. Peak memory is the
 * caller's to measure (scripts/bench_sync.sh). Usage: sync_track VIDEO SUBTITLE */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "lvsubfetch.h"

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: sync_track VIDEO SUBTITLE\n");
        return 2;
    }
    FILE *f = fopen(argv[2], "rb");
    if (!f) {
        perror(argv[2]);
        return 1;
    }
    static unsigned char text[1 << 22];
    size_t len = fread(text, 1, sizeof text, f);
    fclose(f);

    double start = now();
    int rc = lvsubfetch_sync_video(argv[1]);
    double analysed = now();
    if (rc != 0) {
        fprintf(stderr, "sync_video: %d %s\n", rc, lvsubfetch_last_error());
        return 1;
    }
    int64_t offset = 0;
    double ratio = 0, score = 0;
    rc = lvsubfetch_sync_fit_bytes(text, len, &offset, &ratio, &score);
    double fitted = now();
    if (rc != 0) {
        fprintf(stderr, "sync_fit_bytes: %d %s\n", rc, lvsubfetch_last_error());
        return 1;
    }
    printf("speech %.2f s, fit %.2f s; offset %lld ms, ratio %.6f, score %.3f\n", analysed - start,
           fitted - analysed, (long long)offset, ratio, score);
    lvsubfetch_shutdown();
    return 0;
}
