// FFmpeg's libraries, loaded with dlopen at their first use (so that loading
// the library costs nothing until a sync call), by the sonames of the major
// versions the library was built against.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
}

#include <string>

// The functions the sync calls use; all set or none.
struct lvsf_av_calls {
    decltype(&avformat_alloc_context) format_alloc = nullptr;
    decltype(&avformat_open_input) open_input = nullptr;
    decltype(&avformat_find_stream_info) find_stream_info = nullptr;
    decltype(&av_find_best_stream) find_best_stream = nullptr;
    decltype(&av_read_frame) read_frame = nullptr;
    decltype(&avformat_close_input) close_input = nullptr;
    decltype(&avio_alloc_context) avio_alloc = nullptr;
    decltype(&avio_context_free) avio_free = nullptr;
    decltype(&avcodec_find_decoder) find_decoder = nullptr;
    decltype(&avcodec_alloc_context3) codec_alloc = nullptr;
    decltype(&avcodec_parameters_to_context) parameters_to_context = nullptr;
    decltype(&avcodec_open2) codec_open = nullptr;
    decltype(&avcodec_send_packet) send_packet = nullptr;
    decltype(&avcodec_receive_frame) receive_frame = nullptr;
    decltype(&avcodec_free_context) codec_free = nullptr;
    decltype(&av_packet_alloc) packet_alloc = nullptr;
    decltype(&av_packet_free) packet_free = nullptr;
    decltype(&av_packet_unref) packet_unref = nullptr;
    decltype(&av_frame_alloc) frame_alloc = nullptr;
    decltype(&av_frame_free) frame_free = nullptr;
    decltype(&av_malloc) malloc = nullptr;
    decltype(&av_free) free = nullptr;
    decltype(&av_strerror) strerror = nullptr;
    decltype(&av_channel_layout_default) channel_layout_default = nullptr;
    decltype(&av_channel_layout_uninit) channel_layout_uninit = nullptr;
    decltype(&av_tx_init) tx_init = nullptr;
    decltype(&av_tx_uninit) tx_uninit = nullptr;
    decltype(&swr_alloc_set_opts2) resampler_alloc = nullptr;
    decltype(&swr_init) resampler_init = nullptr;
    decltype(&swr_convert) resample = nullptr;
    decltype(&swr_free) resampler_free = nullptr;
};

// The loaded functions, or nullptr when a library or a function is missing;
// then why names which (the same text at every call). Loaded, the libraries
// stay for the process. Thread-safe.
const lvsf_av_calls *lvsf_av(std::string *why);
