// hash: the size and both hashes of a local or remote video.
#include <cstdio>

#include "commands.h"
#include "exit_code.h"
#include "failure.h"
#include "lvsubfetch.h"
#include "options.h"
#include "text.h"
#include "video.h"

namespace {

void print_hash_json(const video &v)
{
    // A remote video's JSON is printed as it stands, so the fields below are built for local files
    // only.
    if (v.remote) {
        std::printf("%s\n", v.remote_json.c_str());
        return;
    }
    std::string doc = "{\"osdb\":";
    append_json_string(doc, v.hash_osdb);
    doc += ",\"shooter\":";
    append_json_string(doc, v.hash_shooter);
    std::printf("%s,\"file_size\":%lld}\n", doc.c_str(), static_cast<long long>(v.size));
}

} // namespace

int cmd_hash(const options &o)
{
    // args[0] is the command's own name, hence 2 for one operand.
    if (o.args.size() != 2)
        return usage_error("hash takes one FILE or URL", "hash");
    video v = video_from(o.args[1]);
    // A negative value means carry on; zero or more is the exit code to return at once.
    if (int failed = hash_failure_exit(v, hash_video(v, o.headers), "hash", o); failed >= 0)
        return failed;
    if (o.json) {
        print_hash_json(v);
    } else {
        std::printf("size           %lld\n", static_cast<long long>(v.size));
        std::printf("opensubtitles  %s\n", (v.hash_osdb.empty() ? v.osdb_error : v.hash_osdb).c_str());
        std::printf("shooter        %s\n", (v.hash_shooter.empty() ? v.shooter_error : v.hash_shooter).c_str());
    }
    // The first hash alone decides the exit code, in JSON mode too: a missing shooter hash still
    // gives EXIT_OK.
    return v.hash_osdb.empty() ? EXIT_LIBRARY : EXIT_OK;
}
