// search: the ranked results for a video or the command line's identifiers.
#include <cstdio>

#include "commands.h"
#include "exit_code.h"
#include "failure.h"
#include "interrupt.h"
#include "lvsubfetch.h"
#include "options.h"
#include "providers.h"
#include "search.h"
#include "text.h"
#include "video.h"

int cmd_search(const options &o)
{
    if (o.args.size() > 2)
        return usage_error("search takes at most one video FILE or URL", "search");
    // With no video, either --imdb or --query is enough to search by.
    if (o.args.size() < 2 && !o.imdb && !o.query)
        return usage_error("search needs a video FILE or URL, --imdb or --query", "search");
    video v;
    if (o.args.size() == 2) {
        v = video_from(o.args[1]);
        // Hashing comes first because run_search is handed v; a result of zero or more ends the
        // command here.
        if (int failed = hash_failure_exit(v, hash_for_search(v, o.headers), "hashing " + printable(v.source), o);
            failed >= 0)
            return failed;
    }
    int providers = o.providers ? provider_mask(*o.providers) : 0;
    int rc = run_search(o, o.args.size() == 2 ? &v : nullptr, providers);
    // Tested before rc, so an interrupted search ends as an interruption and not as a library
    // failure.
    if (interrupted())
        return interrupted_exit();
    // Runs even when rc is nonzero, ahead of the failure report.
    print_search_outcome(o);
    return rc ? library_failure("search", rc, o) : EXIT_OK;
}
