/*
 * Opens four FFmpeg libraries at run time and fills a table of function pointers from them.
 * lvsf_av runs load once for the process; load opens the libraries, then resolves each function
 * through look_up. All of them share one error text: the first failure fills it, later lookups
 * then do nothing, and the table is handed out only if the text stayed empty.
 */
#include "search/lvsf_av.h"

#include <dlfcn.h>
#include <mutex>

namespace {

// Two macros are needed: # alone would quote the name of the version macro, while passing it
// through LVSF_SONAME expands it first. A major of N gives libavutil.so.N.
#define LVSF_STRINGIFIED(x) #x
#define LVSF_SONAME(lib, major) "lib" lib ".so." LVSF_STRINGIFIED(major)

constexpr const char *k_avutil = LVSF_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);
constexpr const char *k_swresample = LVSF_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR);
constexpr const char *k_avcodec = LVSF_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR);
constexpr const char *k_avformat = LVSF_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR);

struct loaded {
    lvsf_av_calls calls;
    bool ok = false;
    std::string why;
};

// F comes from the table's field, so the cast gives the symbol that field's signature. The
// compiler cannot check that name and field belong together; a wrong pairing would show only when
// called.
template <typename F> bool look_up(void *library, const char *name, F &out, std::string &why)
{
    if (!why.empty())
        return false;
    out = reinterpret_cast<F>(dlsym(library, name));
    if (!out)
        why = std::string(name) + " is missing from FFmpeg's libraries";
    return out != nullptr;
}

// The libraries are opened in order of dependence, avutil first and avformat last, so an error
// names the lowest one that fails.
void load(loaded &l)
{
    void *libs[4];
    const char *names[4] = {k_avutil, k_swresample, k_avcodec, k_avformat};
    for (int i = 0; i < 4; i++) {
        libs[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
        if (!libs[i]) {
            // dlerror may return null, and a null pointer must not be added to a std::string.
            const char *error = dlerror();
            l.why = std::string(names[i]) + " cannot be loaded (" + (error ? error : "not found") + ")";
            return;
        }
    }
    void *util = libs[0], *resample = libs[1], *codec = libs[2], *format = libs[3];
    lvsf_av_calls &c = l.calls;
    std::string &why = l.why;
    look_up(format, "avformat_alloc_context", c.format_alloc, why);
    look_up(format, "avformat_open_input", c.open_input, why);
    look_up(format, "avformat_find_stream_info", c.find_stream_info, why);
    look_up(format, "av_find_best_stream", c.find_best_stream, why);
    look_up(format, "av_read_frame", c.read_frame, why);
    look_up(format, "avformat_close_input", c.close_input, why);
    look_up(format, "avio_alloc_context", c.avio_alloc, why);
    look_up(format, "avio_context_free", c.avio_free, why);
    look_up(codec, "avcodec_find_decoder", c.find_decoder, why);
    look_up(codec, "avcodec_alloc_context3", c.codec_alloc, why);
    look_up(codec, "avcodec_parameters_to_context", c.parameters_to_context, why);
    look_up(codec, "avcodec_open2", c.codec_open, why);
    look_up(codec, "avcodec_send_packet", c.send_packet, why);
    look_up(codec, "avcodec_receive_frame", c.receive_frame, why);
    look_up(codec, "avcodec_free_context", c.codec_free, why);
    look_up(codec, "av_packet_alloc", c.packet_alloc, why);
    look_up(codec, "av_packet_free", c.packet_free, why);
    look_up(codec, "av_packet_unref", c.packet_unref, why);
    look_up(util, "av_frame_alloc", c.frame_alloc, why);
    look_up(util, "av_frame_free", c.frame_free, why);
    look_up(util, "av_malloc", c.malloc, why);
    look_up(util, "av_free", c.free, why);
    look_up(util, "av_strerror", c.strerror, why);
    look_up(util, "av_channel_layout_default", c.channel_layout_default, why);
    look_up(util, "av_channel_layout_uninit", c.channel_layout_uninit, why);
    look_up(util, "av_tx_init", c.tx_init, why);
    look_up(util, "av_tx_uninit", c.tx_uninit, why);
    look_up(resample, "swr_alloc_set_opts2", c.resampler_alloc, why);
    look_up(resample, "swr_init", c.resampler_init, why);
    look_up(resample, "swr_convert", c.resample, why);
    look_up(resample, "swr_free", c.resampler_free, why);
    l.ok = why.empty();
}

} // namespace

// A failed load is kept as well: later calls return nullptr with the same text and do not try
// again. why is left untouched on success.
const lvsf_av_calls *lvsf_av(std::string *why)
{
    static loaded l;
    static std::once_flag once;
    std::call_once(once, [] { load(l); });
    if (!l.ok && why)
        *why = l.why;
    return l.ok ? &l.calls : nullptr;
}
