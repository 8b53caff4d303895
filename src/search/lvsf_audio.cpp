/*
 * Turns a video's audio into speech marks. lvsf_read_speech opens the input, picks one audio
 * stream and passes its packets through the decoder and the resampler to an lvsf_speech_detector;
 * at the end of the input it drains the decoder, then the resampler, and asks the detector for the
 * marks. For a URL, FFmpeg reads through read_remote and seek_remote, which serve one cached block
 * of a remote_file and call fetch for another. Request errors travel beside FFmpeg in that struct,
 * so after a failed read lvsf_read_speech looks at cancellation first, then at the stored code,
 * then at FFmpeg's own error.
 */
#include "search/lvsf_audio.h"

#include <cstring>
#include <sys/stat.h>
#include <string>

#include "base/lvsf_error.h"
#include "base/lvsf_util.h"
#include "lvsubfetch.h"
#include "search/lvsf_av.h"
#include "search/lvsf_rhash.h"
#include "search/lvsf_speech.h"
#include "transport/lvsf_cancel.h"
#include "transport/lvsf_http.h"

namespace {

// A nonzero return makes FFmpeg give up a blocking operation, so a cancel also takes effect inside
// opening, probing and packet reads.
int interrupted(void *)
{
    return lvsf_cancelled();
}

// A video on an HTTP server, read by byte ranges of k_block through the
// installed transport. Bounded: the bytes fetched may reach twice the file's
// size and k_slack more (the demuxer's seeks), no further.
constexpr int64_t k_block = 1 << 20;
// For a 100 MiB file the reading stops once more than 2 * 100 + 64 = 264 MiB have been counted.
// Before the first answer the size is 0 and the slack alone is the limit.
constexpr int64_t k_slack = 64 << 20;

// A window on the file: block holds block_len bytes from block_start on, while pos is where FFmpeg
// reads next and may lie outside that window. size is 0 until the first fetch learns it.
struct remote_file {
    lvsf_range_ctx ctx{};
    int64_t size = 0, pos = 0;
    lvsf_owned block;
    size_t block_len = 0;
    int64_t block_start = 0;
    int failure = LVSF_OK; // the code of a failed request; its message is set
};

// Replaces the cached block with the one starting at offset and takes the file's size from the
// answer.
int fetch(remote_file &f, int64_t offset)
{
    if (f.ctx.bytes > 2 * f.size + k_slack) {
        lvsf_set_err("sync_video: over %lld MiB read from %s, twice its size: stopped",
                     static_cast<long long>(f.ctx.bytes >> 20), f.ctx.url);
        return LVSF_ERR_PARSE;
    }
    int64_t total = 0;
    int rc = lvsf_range_get(&f.ctx, offset, k_block, &f.block, &f.block_len, &total);
    // A missing file is reported with the code for an unreadable video.
    if (rc != LVSF_OK)
        return rc == LVSF_ERR_NOT_FOUND ? LVSF_ERR_PARSE : rc;
    // A size of 0 means no answer has come yet. After that, another total means the file was
    // replaced, and blocks of two files must not be mixed in one demuxing.
    if (f.size && total != f.size) {
        lvsf_set_err("sync_video: the size of %s changed between requests", f.ctx.url);
        return LVSF_ERR_PARSE;
    }
    f.size = total;
    f.block_start = offset;
    return LVSF_OK;
}

// Copies from the cached block and fetches only when pos lies outside it. It may return less than
// asked, which FFmpeg accepts: with 1000 bytes left in the block and 65536 wanted it returns 1000,
// and the next call fetches the following block.
int read_remote(void *opaque, uint8_t *buf, int buf_size)
{
    remote_file &f = *static_cast<remote_file *>(opaque);
    if (lvsf_cancelled())
        return AVERROR_EXIT;
    if (f.pos >= f.size)
        return AVERROR_EOF;
    if (f.pos < f.block_start || f.pos >= f.block_start + static_cast<int64_t>(f.block_len)) {
        // FFmpeg learns no more than EIO; the real code waits in failure for lvsf_read_speech to
        // return, with the message already set.
        f.failure = fetch(f, f.pos);
        if (f.failure != LVSF_OK)
            return AVERROR(EIO);
    }
    int64_t left = f.block_start + static_cast<int64_t>(f.block_len) - f.pos;
    int n = static_cast<int>(left < buf_size ? left : buf_size);
    std::memcpy(buf, f.block.get() + (f.pos - f.block_start), static_cast<size_t>(n));
    f.pos += n;
    return n;
}

// Moves pos without a request; the next read fetches if the new place is outside the block.
int64_t seek_remote(void *opaque, int64_t offset, int whence)
{
    remote_file &f = *static_cast<remote_file *>(opaque);
    // A question for the size, which must leave pos where it is.
    if (whence & AVSEEK_SIZE)
        return f.size;
    // The force flag may be set beside the mode and would spoil the comparisons with SEEK_SET and
    // the others.
    whence &= ~AVSEEK_FORCE;
    int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f.pos + offset : whence == SEEK_END ? f.size + offset : -1;
    if (to < 0)
        return AVERROR(EINVAL);
    // A position past the end is accepted; read_remote then answers with the end of the file.
    f.pos = to;
    return to;
}

// The FFmpeg objects of one reading, freed in reverse.
struct reading {
    const lvsf_av_calls *av;
    AVIOContext *io = nullptr; // a remote file's
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *resampler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    AVChannelLayout mono{};
    ~reading()
    {
        av->frame_free(&frame);
        av->packet_free(&packet);
        av->resampler_free(&resampler);
        av->codec_free(&codec);
        if (format)
            av->close_input(&format);
        // The I/O context goes after the format: the demuxer may use it until it is closed, and
        // AVFMT_FLAG_CUSTOM_IO makes close_input leave it to its owner.
        if (io) {
            // FFmpeg may have swapped the buffer for another since avio_alloc, so the context's
            // current pointer is freed, not the one first allocated. avio_free does not free the
            // buffer itself.
            av->free(io->buffer);
            av->avio_free(&io);
        }
        av->channel_layout_uninit(&mono);
    }
};

std::string av_error(const lvsf_av_calls *av, int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av->strerror(code, buf, sizeof buf);
    return buf;
}

// The default audio track: the first marked default, else FFmpeg's best.
int audio_stream(const lvsf_av_calls *av, AVFormatContext *format)
{
    for (unsigned i = 0; i < format->nb_streams; i++) {
        const AVStream *s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && (s->disposition & AV_DISPOSITION_DEFAULT))
            return static_cast<int>(i);
    }
    // Negative when there is no audio stream, which the caller reports as an error.
    return av->find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
}

// The first video stream with a usable rate decides, and cover art is passed over. A rate of
// 24000/1001 gives about 23.976; 0 means none was found.
double video_rate(const AVFormatContext *format)
{
    for (unsigned i = 0; i < format->nb_streams; i++) {
        const AVStream *s = format->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // The average rate is preferred; r_frame_rate steps in when the average is unset.
        AVRational r = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : s->r_frame_rate;
        if (r.num > 0 && r.den > 0)
            return static_cast<double>(r.num) / r.den;
    }
    return 0;
}

int cancelled_code()
{
    lvsf_set_err("sync_video: cancelled (%s)", lvsf_cancel_cause());
    return LVSF_ERR_TRANSPORT;
}

// Resamples the frame (or, frame nullptr, what the resampler still holds)
// and feeds it to the detector.
int feed(reading &r, const AVFrame *frame, std::vector<float> &mono, lvsf_speech_detector &detector)
{
    int in = frame ? frame->nb_samples : 0;
    // Room for the converted samples plus 256 for what the resampler held back: 1024 samples at 48
    // kHz become 170 at 8 kHz, so room is 426. The 64-bit product keeps a large frame from
    // overflowing int.
    int room = static_cast<int>(static_cast<int64_t>(in) * lvsf_speech_rate / (frame ? frame->sample_rate : 1)) + 256;
    // The buffer belongs to the caller and only grows, so later frames reuse it.
    if (mono.size() < static_cast<size_t>(room))
        mono.resize(static_cast<size_t>(room));
    uint8_t *out = reinterpret_cast<uint8_t *>(mono.data());
    int got = r.av->resample(r.resampler, &out, room, frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr, in);
    if (got < 0)
        return got;
    lvsf_speech_feed(detector, mono.data(), static_cast<size_t>(got));
    return 0;
}

} // namespace

int lvsf_read_speech(const char *path, lvsf_speech_track &out)
{
    std::string why;
    const lvsf_av_calls *av = lvsf_av(&why);
    if (!av) {
        lvsf_set_err("sync_video: FFmpeg is not available: %s", why.c_str());
        return LVSF_ERR_NO_IO;
    }
    remote_file remote; // outlives the reading, whose reads it serves
    reading r{av};
    r.format = av->format_alloc();
    if (!r.format)
        return LVSF_ERR_OOM;
    r.format->interrupt_callback.callback = interrupted;
    const bool url = std::strstr(path, "://") != nullptr;
    std::string opened;
    if (url) {
        if (!lvsf_http_url(path)) {
            lvsf_set_err("sync_video: %s is neither a local file nor an http(s) URL", path);
            return LVSF_ERR_INVALID_ARG;
        }
        if (!lvsf_have_transport()) {
            lvsf_set_err("sync_video: no transport installed (lvsubfetch_set_http_backend) to read %s", path);
            return LVSF_ERR_NO_IO;
        }
        remote.ctx = {path, nullptr, 0, 0, 0, false, "none", {}, "sync_video", " — the video is not read", ""};
        // The first block is fetched before FFmpeg starts: it gives the size that seek_remote must
        // report, and a refusal returns with its own code and message.
        if (int rc = fetch(remote, 0); rc != LVSF_OK)
            return lvsf_cancelled() ? cancelled_code() : rc;
        constexpr int k_io_buffer = 1 << 16;
        auto *buffer = static_cast<unsigned char *>(av->malloc(k_io_buffer));
        r.io = buffer ? av->avio_alloc(buffer, k_io_buffer, 0, &remote, read_remote, nullptr, seek_remote) : nullptr;
        // Until avio_alloc succeeds the buffer has no other owner, so it is freed here; afterwards
        // the destructor of reading frees it through the context.
        if (!r.io) {
            av->free(buffer);
            return LVSF_ERR_OOM;
        }
        r.format->pb = r.io;
        r.format->flags |= AVFMT_FLAG_CUSTOM_IO;
        opened = path; // names the input only: the reads go through remote
    } else {
        // A pipe or a device would block FFmpeg's reads past any cancel.
        struct stat st;
        // A path that stat cannot look up goes on to open_input, which reports it with FFmpeg's
        // reason.
        if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
            lvsf_set_err("sync_video: %s is not a regular file", path);
            return LVSF_ERR_INVALID_ARG;
        }
        // "file:" keeps a name from reading as another of FFmpeg's protocols.
        opened = std::string("file:") + path;
    }
    int rc = av->open_input(&r.format, opened.c_str(), nullptr, nullptr); // frees the context on failure
    if (rc < 0) {
        // The context is already gone, so the pointer is cleared to keep the destructor from
        // closing it again.
        r.format = nullptr;
        // A cancel or a failed request also shows up as an FFmpeg error, so both are asked about
        // before the video is blamed. The same order is kept after find_stream_info and
        // read_frame.
        if (lvsf_cancelled())
            return cancelled_code();
        if (remote.failure != LVSF_OK)
            return remote.failure;
        lvsf_set_err("sync_video: %s cannot be read as a video (%s)", path, av_error(av, rc).c_str());
        return LVSF_ERR_PARSE;
    }
    if (av->find_stream_info(r.format, nullptr) < 0) {
        if (lvsf_cancelled())
            return cancelled_code();
        if (remote.failure != LVSF_OK)
            return remote.failure;
        lvsf_set_err("sync_video: the streams of %s cannot be read", path);
        return LVSF_ERR_PARSE;
    }
    int index = audio_stream(av, r.format);
    if (index < 0) {
        lvsf_set_err("sync_video: %s has no audio track", path);
        return LVSF_ERR_EMPTY;
    }
    // Lets the demuxer drop the other streams' packets early. The loop below still compares
    // stream_index, because a demuxer may hand some out all the same.
    for (unsigned i = 0; i < r.format->nb_streams; i++)
        if (static_cast<int>(i) != index)
            r.format->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecParameters *par = r.format->streams[index]->codecpar;
    const AVCodec *decoder = av->find_decoder(par->codec_id);
    r.codec = decoder ? av->codec_alloc(decoder) : nullptr;
    if (!decoder || !r.codec || av->parameters_to_context(r.codec, par) < 0) {
        lvsf_set_err("sync_video: the audio track of %s cannot be decoded (no decoder)", path);
        return LVSF_ERR_PARSE;
    }
    r.codec->thread_count = 1; // no thread outlives the call, none is needed
    // The resampler is set up from this sample rate, so it must be positive before going on.
    if (av->codec_open(r.codec, decoder, nullptr) < 0 || r.codec->sample_rate <= 0) {
        lvsf_set_err("sync_video: the audio decoder of %s cannot be opened", path);
        return LVSF_ERR_PARSE;
    }
    av->channel_layout_default(&r.mono, 1);
    if (av->resampler_alloc(&r.resampler, &r.mono, AV_SAMPLE_FMT_FLT, lvsf_speech_rate, &r.codec->ch_layout,
                                r.codec->sample_fmt, r.codec->sample_rate, 0, nullptr) < 0 ||
        av->resampler_init(r.resampler) < 0) {
        lvsf_set_err("sync_video: the audio track of %s cannot be resampled", path);
        return LVSF_ERR_PARSE;
    }
    r.packet = av->packet_alloc();
    r.frame = av->frame_alloc();
    if (!r.packet || !r.frame)
        return LVSF_ERR_OOM;

    lvsf_speech_detector detector;
    std::vector<float> mono;
    bool decoded = false, ended = false;
    while (!ended) {
        if (lvsf_cancelled())
            return cancelled_code();
        rc = av->read_frame(r.format, r.packet);
        if (rc < 0) {
            if (lvsf_cancelled())
                return cancelled_code();
            if (remote.failure != LVSF_OK)
                return remote.failure;
            ended = true; // the end, or a stream cut short: decode what came
            // A null packet puts the decoder into draining, so the loop below still receives the
            // frames it held back before the outer loop ends.
            rc = av->send_packet(r.codec, nullptr);
        } else if (r.packet->stream_index != index) {
            av->packet_unref(r.packet);
            continue;
        } else {
            rc = av->send_packet(r.codec, r.packet);
            av->packet_unref(r.packet);
            if (rc < 0 && rc != AVERROR(EAGAIN))
                continue; // a damaged packet: the next may decode
        }
        // Takes frames until the decoder has no more to give, which also makes it ready for the
        // next packet.
        while (av->receive_frame(r.codec, r.frame) >= 0) {
            // The resampler was set up for the decoder's format; a track
            // whose format changes midway is not read further.
            bool same = r.frame->sample_rate == r.codec->sample_rate && r.frame->format == r.codec->sample_fmt &&
                        r.frame->ch_layout.nb_channels == r.codec->ch_layout.nb_channels;
            if (!same || feed(r, r.frame, mono, detector) < 0) {
                lvsf_set_err("sync_video: the audio format of %s changes inside the track", path);
                return LVSF_ERR_PARSE;
            }
            decoded = true;
        }
    }
    // Without this the last samples, still inside the resampler, would not reach the detector.
    if (decoded)
        feed(r, nullptr, mono, detector);
    out.marks = lvsf_speech_finish(detector);
    out.frame_rate = video_rate(r.format);
    if (!decoded || out.marks.empty()) {
        lvsf_set_err("sync_video: the audio track of %s holds no sound that decodes", path);
        // Sound that decoded but was too little for a mark counts as empty; no decoded frame at
        // all counts as unreadable.
        return decoded ? LVSF_ERR_EMPTY : LVSF_ERR_PARSE;
    }
    return LVSF_OK;
}
