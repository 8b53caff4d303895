/* The worker thread: the only thread of the plugin that calls the library.
 * It takes one job at a time and hands its outcome back through a queue,
 * waking mpv's client loop with mpv_wakeup. */
#ifndef LVSF_MPV_SEARCH_H
#define LVSF_MPV_SEARCH_H

#include <mpv/client.h>

#include "config.h"

enum { LVSF_MPV_SEARCH, LVSF_MPV_DOWNLOAD, LVSF_MPV_SYNC };

/* How a subtitle lines up with the speech: each cue time t shown at
 * t * ratio + offset_ms. */
typedef struct lvsf_mpv_fit {
    int measured; /* 0 before, or when it could not be */
    int64_t offset_ms;
    double ratio, score;
} lvsf_mpv_fit;

/* One result of a search, as the list on the OSD shows it. */
typedef struct lvsf_mpv_candidate {
    int provider;
    char *title;   /* "subdl: Release.Name.srt" */
    char tag[16];  /* the language tag, "und" when unknown */
    char *path;    /* the downloaded file, NULL before */
    int kept;      /* path is a file an earlier outcome gave the plugin */
    int64_t track; /* its track id once added, else 0 */
    lvsf_mpv_fit fit;
} lvsf_mpv_candidate;

typedef struct lvsf_mpv_job {
    int kind;
    unsigned generation; /* the job is cancelled once the live generation differs */
    char *path;          /* the file or URL mpv plays */
    char *filename;      /* its name */
    char *track_languages; /* comma list of the file's subtitle tracks' languages */
    int forced;          /* search even when a track in a wanted language exists */
    int result;          /* LVSF_MPV_DOWNLOAD: the candidate to download, */
    unsigned list_generation; /* of the search that listed it */
    char *subtitle;      /* LVSF_MPV_SYNC: the downloaded file to measure */
    lvsf_mpv_config config;
} lvsf_mpv_job;

typedef struct lvsf_mpv_outcome {
    int kind;
    unsigned generation;
    int early;                 /* the first pass: another outcome of the job follows */
    lvsf_mpv_candidate *candidates; /* LVSF_MPV_SEARCH: the whole list, ranked */
    int ncandidates;
    int *added;                /* candidates to add as tracks, in order */
    int nadded;
    int result;                /* LVSF_MPV_DOWNLOAD: the candidate downloaded, */
    char *path;                /* to this file; NULL when it failed */
    char *subtitle;            /* LVSF_MPV_SYNC: the file measured (the candidate's, */
    lvsf_mpv_fit fit;          /* whichever pass of the search listed it), and its fit */
    char *message;             /* for the OSD, "" when none */
} lvsf_mpv_outcome;

/* Starts the worker with its private folder for downloaded files. */
int lvsf_mpv_worker_start(mpv_handle *mpv, const char *folder);
/* Cancels every job of a generation other than live, at once. */
void lvsf_mpv_worker_cancel(unsigned live);
/* Queues a job (taken over); the previous one waiting is dropped. */
void lvsf_mpv_worker_submit(lvsf_mpv_job *job);
/* The next outcome (the caller frees it), or NULL. */
lvsf_mpv_outcome *lvsf_mpv_worker_outcome(void);
/* 1 while a job runs or waits. */
int lvsf_mpv_worker_busy(void);
/* Cancels and joins the worker; every outcome not taken is freed. */
void lvsf_mpv_worker_stop(void);

void lvsf_mpv_job_free(lvsf_mpv_job *job);
/* Frees an outcome, removing the files it names: one the plugin did not take. */
void lvsf_mpv_outcome_free(lvsf_mpv_outcome *o);
/* Frees a list of candidates; their files stay. */
void lvsf_mpv_candidates_free(lvsf_mpv_candidate *c, int n);

#endif
