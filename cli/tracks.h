// The subtitle tracks a video's container holds, read with libavformat,
// which is loaded (dlopen of the version the program was built against) at
// the first check only: the other commands start without it.
#pragma once

#include <string>

// Whether the local video at path holds a subtitle track in the language of
// tag (a language tag such as "en" or "pt-BR"); a track's language is read
// as the name of a subtitle beside it is (lvsubfetch_lang_tag). A file that is
// no container libavformat reads holds none. When libavformat cannot be
// loaded, the first call says so on standard error and every call answers
// false.
bool has_subtitle_track(const std::string &path, const std::string &tag);
// Silences FFmpeg's log for the rest of the process, so that the library's
// speech analysis, which loads the same libavutil, prints nothing of its own
// (a packet FFmpeg warns about is no failure of the program's); nothing when
// libavutil cannot be loaded.
void quiet_ffmpeg_log();
