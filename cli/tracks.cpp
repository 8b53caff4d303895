#include "tracks.h"

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "lvsubfetch.h"

namespace {

#define LVSF_STRINGIFIED(x) #x
#define LVSF_SONAME(lib, major) "lib" lib ".so." LVSF_STRINGIFIED(major)

// The sonames of the major versions the program was built against.
constexpr const char *k_avformat = LVSF_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR);
constexpr const char *k_avutil = LVSF_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);

// The functions the check calls, looked up once; all set or none.
struct avformat_calls {
    decltype(&avformat_open_input) open_input = nullptr;
    decltype(&avformat_close_input) close_input = nullptr;
    decltype(&av_dict_get) dict_get = nullptr;
    decltype(&av_log_set_level) log_set_level = nullptr;
};

template <typename F> bool look_up(void *library, const char *name, F &out)
{
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

// Loads libavformat at the first check; when it cannot be loaded, says so
// once and returns nullptr from then on. Loaded, it stays for the process.
const avformat_calls *loaded_calls()
{
    static avformat_calls calls;
    static bool tried = false;
    if (tried)
        return calls.open_input ? &calls : nullptr;
    tried = true;
    void *format = dlopen(k_avformat, RTLD_NOW | RTLD_LOCAL);
    void *util = format ? dlopen(k_avutil, RTLD_NOW | RTLD_LOCAL) : nullptr;
    avformat_calls found;
    if (util && look_up(format, "avformat_open_input", found.open_input) &&
        look_up(format, "avformat_close_input", found.close_input) && look_up(util, "av_dict_get", found.dict_get) &&
        look_up(util, "av_log_set_level", found.log_set_level)) {
        found.log_set_level(AV_LOG_QUIET); // a file that is no container is no error of the program's
        calls = found;
        return &calls;
    }
    const char *why = dlerror();
    std::fprintf(stderr, "lvsubfetch: note: %s cannot be loaded (%s); subtitle tracks inside videos are not checked\n",
                 k_avformat, why ? why : "a function is missing");
    return nullptr;
}

// The language tags of the subtitle tracks of path; none when it does not
// open or libavformat cannot be loaded.
std::vector<std::string> subtitle_track_tags(const std::string &path)
{
    const avformat_calls *av = loaded_calls();
    AVFormatContext *ctx = nullptr;
    if (!av || av->open_input(&ctx, path.c_str(), nullptr, nullptr) != 0)
        return {};
    std::vector<std::string> tags;
    for (unsigned i = 0; i < ctx->nb_streams; i++) {
        const AVStream *stream = ctx->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        const AVDictionaryEntry *language = av->dict_get(stream->metadata, "language", nullptr, 0);
        tags.push_back(lvsubfetch_lang_tag(language ? language->value : ""));
    }
    av->close_input(&ctx);
    return tags;
}

} // namespace

void quiet_ffmpeg_log()
{
    void *util = dlopen(k_avutil, RTLD_NOW | RTLD_LOCAL);
    decltype(&av_log_set_level) log_set_level = nullptr;
    if (util && look_up(util, "av_log_set_level", log_set_level))
        log_set_level(AV_LOG_QUIET);
}

bool has_subtitle_track(const std::string &path, const std::string &tag)
{
    // The skip check asks once per language: the tracks of the last video are kept.
    static std::string read_path;
    static std::vector<std::string> read_tags;
    if (read_path != path || read_path.empty()) {
        read_tags = subtitle_track_tags(path);
        read_path = path;
    }
    return tag != "und" && std::find(read_tags.begin(), read_tags.end(), tag) != read_tags.end();
}
