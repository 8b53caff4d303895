#include "tracks.h"

#include <algorithm>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "output_name.h"

namespace {

struct input_closer {
    void operator()(AVFormatContext *ctx) const { avformat_close_input(&ctx); }
};

// The language tags of the subtitle tracks of path; none when it does not open.
std::vector<std::string> subtitle_track_tags(const std::string &path)
{
    av_log_set_level(AV_LOG_QUIET); // a file that is no container is no error of the program's
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) != 0)
        return {};
    std::unique_ptr<AVFormatContext, input_closer> ctx(opened);
    std::vector<std::string> tags;
    for (unsigned i = 0; i < ctx->nb_streams; i++) {
        const AVStream *stream = ctx->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        const AVDictionaryEntry *language = av_dict_get(stream->metadata, "language", nullptr, 0);
        tags.push_back(file_language_tag(language ? language->value : ""));
    }
    return tags;
}

} // namespace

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
