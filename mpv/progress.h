/* The built-in backend wrapped to note which providers are being asked (the
 * provider bit of each request record), for the progress line. */
#ifndef LVSF_MPV_PROGRESS_H
#define LVSF_MPV_PROGRESS_H

#include <stdint.h>

#include "tavrin_http.h"

/* The wrapping table; NULL in a build of the library without libcurl. */
const tavrin_http *lvsf_mpv_progress_backend(void);
/* Starts (1) or ends (0) the time of one search. */
void lvsf_mpv_progress_search(int running);
/* 1 while a search runs, with the provider bits being asked now and the
 * seconds since it started; 0 when none runs. */
int lvsf_mpv_progress_now(int *asking, double *seconds);

#endif
