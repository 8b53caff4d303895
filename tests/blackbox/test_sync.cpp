// The sync calls on videos made here: espeak-ng speaks lines at known times
// in several voices and languages, ffmpeg muxes them with a video track into
// mkv and mp4, over silence, noise or a tone, or after a long intro. The fit
// finds the offset and ratio a subtitle was moved by, tells another text's
// subtitle from the right one, and bad input fails clearly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "lvsubfetch.h"
#include "speech_media.h"
#include "temp_dir.h"

namespace {

using lvsf_test::utterance;

// Nine lines at fixed starts, all moved by intro_ms: with 8000 the first starts at 8 s and the
// last at 43.2 s. The gaps are uneven, from 3.3 s to 5.8 s, so a subtitle moved by one whole line
// does not match the starts that follow. No end times are set here; speak_track gets the same
// vector, and the tests read end_ms from it afterwards.
std::vector<utterance> film_lines(int64_t intro_ms)
{
    std::vector<utterance> lines = {
        {"en", "The train leaves at seven, so we must hurry.", 0},
        {"de", "Ich habe den Schluessel auf dem Tisch vergessen.", 4200},
        {"en-us", "Nobody told me the bridge was closed tonight.", 8900},
        {"fr", "Nous avons attendu pendant des heures sous la pluie.", 12500},
        {"es", "La carta llego demasiado tarde para cambiar algo.", 18300},
        {"en", "Then we walk, it is not that far.", 23400},
        {"de", "Morgen frueh fahren wir zurueck in die Stadt.", 26800},
        {"fr", "Tu crois vraiment que il va revenir?", 31900},
        {"en", "I would not count on it, not after what happened.", 35200},
    };
    for (utterance &line : lines)
        line.start_ms += intro_ms;
    return lines;
}

// Another film's text at its own times.
std::vector<utterance> other_lines()
{
    // Eight lines against the film's nine, with gaps from 1.8 s to 11.8 s, so no single offset
    // lines the two up. The last starts at 38.8 s and has to fit the 45 s track that other()
    // speaks.
    return {
        {"en", "Welcome to the show.", 1500},     {"en", "Our first guest needs no introduction.", 3300},
        {"en", "Thank you, it is great to be here.", 9800}, {"en", "Tell us about the new book.", 14900},
        {"en", "It started as a joke.", 16800},   {"en", "Really? A joke?", 24100},
        {"en", "Yes, and then it got out of hand, as these things do.", 27000},
        {"en", "We will be right back after the break.", 38800},
    };
}

// A video and the lines spoken in it. An empty path means the video is not made yet, which is what
// made() tests; lines carry the real times that each test distorts to build its subtitle.
struct film {
    std::string path;
    std::vector<utterance> lines;
};

// Shares one temporary directory between the videos and the tests. The accessors below hand out
// videos built on demand, so a test pays only for those it names.
class Sync : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The tools are checked before the directory is created: when one is missing, dir stays
        // null, and SetUp skips every test before its body could use it.
        missing = lvsf_test::speech_tools_missing();
        if (missing.empty())
            dir = new lvsf_test::TempDir();
    }
    static void TearDownTestSuite()
    {
        // Deleting is also right after a skipped suite, when dir is still null.
        delete dir;
        dir = nullptr;
    }
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no body meets a null dir.
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
    // gtest calls this after a skipped test too, so it must not rely on anything a test body has
    // set up.
    void TearDown() override { lvsubfetch_shutdown(); }

    // Each video is made when a test first asks for it (each test runs in a
    // process of its own): the lines spoken after intro_ms of silence, muxed.
    static const film &made(film &f, int64_t intro_ms, double seconds, const char *name, const char *audio,
                            const char *mix)
    {
        // A path is set only after both steps succeeded, so it doubles as the mark of a finished
        // video. After a failure it stays empty and the next call tries again.
        if (!f.path.empty())
            return f;
        // Assigned afresh on each attempt, so a retry does not add intro_ms or the spoken ends to
        // lines left from a failed one.
        f.lines = film_lines(intro_ms);
        const std::string wav = dir->path() + "/" + name + ".wav";
        // ADD_FAILURE does not return, hence the else chain: a failed step must not reach the
        // assignment of the path. The caller then gets a film with an empty path and the test is
        // already marked as failed.
        if (!lvsf_test::speak_track(dir->path(), wav, f.lines, seconds))
            ADD_FAILURE() << "espeak-ng failed";
        else if (!lvsf_test::mux_video(wav, dir->path() + "/" + name, audio, mix))
            ADD_FAILURE() << "ffmpeg failed to make " << name;
        else
            f.path = dir->path() + "/" + name;
        return f;
    }
    // The reference case: speech over silence. The 8 s intro leaves room to move a subtitle 7 s
    // early with its first cue still at 1 s, not below zero.
    static const film &clean()
    {
        // The static local keeps the film for the whole process, so the returned reference stays
        // valid and later calls take the early return in made().
        static film f;
        return made(f, 8000, 50, "clean.mkv", "-c:a ac3 -ac 2", "");
    }
    // The same lines and times as clean() under pink noise, as AAC in mp4, so the pauses between
    // the lines are not silent.
    static const film &noisy()
    {
        static film f;
        return made(f, 8000, 50, "noisy.mp4", "-c:a aac", "anoisesrc=c=pink:a=0.02:r=22050");
    }
    // A steady 440 Hz tone runs under the same lines, as FLAC in mkv: sound is present throughout,
    // so its mere presence does not tell where speech is.
    static const film &toned()
    {
        static film f;
        return made(f, 8000, 50, "toned.mkv", "-c:a flac", "sine=f=440:r=22050,volume=0.03");
    }
    // The first line comes at 45 s and the last at 80.2 s, which is why this track needs 85 s.
    // Being the longest, it also serves the cancel test.
    static const film &intro()
    {
        static film f;
        return made(f, 45000, 85, "intro.mp4", "-c:a aac", "sine=f=220:r=22050,volume=0.02");
    }
    // Another film's lines, their ends as spoken.
    static const std::vector<utterance> &other()
    {
        static std::vector<utterance> lines;
        // Spoken only to learn how long each line lasts; the wav itself is not muxed. Without the
        // ends the wrong subtitle would have no realistic cue lengths to be judged by.
        if (lines.empty()) {
            lines = other_lines();
            if (!lvsf_test::speak_track(dir->path(), dir->path() + "/other.wav", lines, 45))
                ADD_FAILURE() << "espeak-ng failed";
        }
        return lines;
    }

    static inline std::string missing; // a tool that cannot run: the tests skip
    static inline lvsf_test::TempDir *dir = nullptr;
};

// What one fit call gives back. The defaults cannot pass for a good fit: rc is not 0, and a ratio
// of 0 is one that the shift refuses.
struct fit {
    int rc = -1;
    int64_t offset_ms = 0;
    double ratio = 0, score = 0;
};

fit fit_of(const std::string &subtitle)
{
    fit f;
    // The length goes along with the pointer, so an empty string arrives as a valid pointer with
    // length 0, which is a different case from a null pointer.
    f.rc = lvsubfetch_sync_fit_bytes(reinterpret_cast<const unsigned char *>(subtitle.data()), subtitle.size(),
                                     &f.offset_ms, &f.ratio, &f.score);
    return f;
}

TEST_F(Sync, FindsTheOffsetOnEachVideo)
{
    // The delays cover both directions and both sizes: a few seconds, and 40 s for cuts with
    // another intro. With -40000 the first cue of intro() moves from 45 s to 5 s; with 40000 that
    // of clean() moves from 8 s to 48 s.
    const struct {
        const char *name;
        const film *video;
        int64_t delay_ms; // the subtitle's times are late by this
    } cases[] = {
        {"in sync", &clean(), 0},           {"late 2.5 s", &clean(), 2500},  {"early 7 s", &clean(), -7000},
        {"noisy, late 2.5 s", &noisy(), 2500}, {"tone, early 7 s", &toned(), -7000},
        {"no intro in the subtitle's cut", &intro(), -40000}, {"longer intro in the subtitle's cut", &clean(), 40000},
    };
    for (const auto &c : cases) {
        // The analysed video is state inside the library that the following fit uses, so each case
        // analyses its own video first.
        ASSERT_EQ(lvsubfetch_sync_video(c.video->path.c_str()), 0) << c.name << ": " << lvsubfetch_last_error();
        fit f = fit_of(lvsf_test::srt_of(c.video->lines, 1, c.delay_ms));
        ASSERT_EQ(f.rc, 0) << c.name << ": " << lvsubfetch_last_error();
        EXPECT_EQ(f.ratio, 1.0) << c.name;
        // The offset is the correction to add to the subtitle's times, hence the opposite sign: a
        // subtitle 2500 ms late must give about -2500.
        EXPECT_NEAR(static_cast<double>(f.offset_ms), static_cast<double>(-c.delay_ms), 100) << c.name;
        EXPECT_GE(f.score, LVSF_SYNC_FITS) << c.name;
    }
}

TEST_F(Sync, ACutFitsTheLongerPart)
{
    ASSERT_EQ(lvsubfetch_sync_video(noisy().path.c_str()), 0) << lvsubfetch_last_error();
    // The subtitle's cut has a scene of 4 s this video lacks, before its last three lines.
    std::vector<utterance> head(noisy().lines.begin(), noisy().lines.end() - 3), tail(noisy().lines.end() - 3, noisy().lines.end());
    // The first six lines are 2.5 s late and the last three 6.5 s late, so no offset serves both
    // parts. The expected -2500 is that of the six; a compromise between -2500 and -6500 would
    // miss the 100 ms tolerance.
    fit f = fit_of(lvsf_test::srt_of(head, 1, 2500) + lvsf_test::srt_of(tail, 1, 6500));
    ASSERT_EQ(f.rc, 0) << lvsubfetch_last_error();
    EXPECT_EQ(f.ratio, 1.0);
    EXPECT_NEAR(static_cast<double>(f.offset_ms), -2500, 100);
}

TEST_F(Sync, FindsAFrameRateDrift)
{
    ASSERT_EQ(lvsubfetch_sync_video(clean().path.c_str()), 0) << lvsubfetch_last_error();
    // Made for a 25 fps copy: its times run 23.976/25 of this video's.
    const double pal = 25 / (24000.0 / 1001);
    fit f = fit_of(lvsf_test::srt_of(clean().lines, 1 / pal, 0));
    ASSERT_EQ(f.rc, 0) << lvsubfetch_last_error();
    EXPECT_NEAR(f.ratio, pal, 1e-6);
    EXPECT_NEAR(static_cast<double>(f.offset_ms), 0, 100);
    EXPECT_GE(f.score, LVSF_SYNC_FITS);
}

TEST_F(Sync, AnotherTextDoesNotFitAndTheRightOneWins)
{
    ASSERT_EQ(lvsubfetch_sync_video(noisy().path.c_str()), 0) << lvsubfetch_last_error();
    // The right subtitle stands in the middle, so neither keeping the first candidate nor taking
    // the last one passes. It is also 2.5 s late, so it has to win by its fit after shifting and
    // not by being in place already.
    const std::vector<std::string> candidates = {lvsf_test::srt_of(other(), 1, 0),
                                                 lvsf_test::srt_of(noisy().lines, 1, 2500),
                                                 lvsf_test::srt_of(other(), 1, 6000)};
    double best = -1;
    size_t winner = 0;
    for (size_t i = 0; i < candidates.size(); i++) {
        fit f = fit_of(candidates[i]);
        ASSERT_EQ(f.rc, 0) << lvsubfetch_last_error();
        if (i != 1) {
            EXPECT_LT(f.score, LVSF_SYNC_FITS) << "candidate " << i << " of another text fits";
        }
        // Strictly greater, so on a tie the earlier candidate stays. As winner starts at 0, a
        // wrong candidate, a right one that only ties would fail the test.
        if (f.score > best) {
            best = f.score;
            winner = i;
        }
    }
    EXPECT_EQ(winner, 1u);
}

TEST_F(Sync, ReadsMicroDvdAtTheVideosFrameRate)
{
    ASSERT_EQ(lvsubfetch_sync_video(clean().path.c_str()), 0) << lvsubfetch_last_error();
    std::string sub;
    // MicroDVD counts frames, not time. The first line, at 8000 ms, becomes (8000 + 1200) * 25 /
    // 1000 = 230, and only at 25 frames a second does 230 mean 9.2 s again. The integer division
    // drops less than one frame, 40 ms, which the tolerance below covers.
    for (const utterance &line : clean().lines)
        sub += "{" + std::to_string((line.start_ms + 1200) * 25 / 1000) + "}{" +
               std::to_string((line.end_ms + 1200) * 25 / 1000) + "}" + line.text + "\n";
    fit f = fit_of(sub);
    ASSERT_EQ(f.rc, 0) << lvsubfetch_last_error();
    EXPECT_NEAR(static_cast<double>(f.offset_ms), -1200, 100);
}

TEST_F(Sync, ShiftedSubtitleFitsAtZero)
{
    ASSERT_EQ(lvsubfetch_sync_video(toned().path.c_str()), 0) << lvsubfetch_last_error();
    const std::string late = lvsf_test::srt_of(toned().lines, 1, 2500);
    fit f = fit_of(late);
    ASSERT_EQ(f.rc, 0);
    const unsigned char *out = nullptr;
    size_t out_len = 0;
    // The fit's offset and ratio go in unchanged: what the fit returns is meant to be exactly what
    // the shift applies.
    ASSERT_EQ(lvsubfetch_sync_shift(reinterpret_cast<const unsigned char *>(late.data()), late.size(), f.offset_ms,
                                    f.ratio, &out, &out_len),
              0);
    fit again = fit_of(std::string(reinterpret_cast<const char *>(out), out_len));
    ASSERT_EQ(again.rc, 0);
    // Tighter than the 100 ms used against the spoken times: here the fit is compared with its own
    // earlier answer, so the error in finding the speech largely cancels out.
    EXPECT_NEAR(static_cast<double>(again.offset_ms), 0, 20);
}

TEST_F(Sync, BadInputFailsClearly)
{
    const std::string d = dir->path();
    const std::string silent = d + "/silent.mkv";
    // Only a colour source is given, so the file is a proper video without any audio stream.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -y -f lavfi -i color=c=gray:s=64x48:r=25 -t 3 -c:v mpeg4 '" + silent +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string junk = dir->write("junk.mkv", std::string(50000, '\x5a'));
    const std::string pipe = d + "/pipe.mkv"; // nobody writes: a read would block
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A path that is no regular file is refused as a bad argument, while a missing file and a file
    // of junk share the code for unreadable input. The text is compared as well, since several
    // rows share a code.
    const struct {
        const char *name;
        std::string path;
        int rc;
        const char *says;
    } videos[] = {
        {"no audio track", silent, LVSF_ERR_EMPTY, "no audio track"},
        {"no container", junk, LVSF_ERR_PARSE, "cannot be read"},
        {"no file", d + "/none.mkv", LVSF_ERR_PARSE, "cannot be read"},
        {"empty name", "", LVSF_ERR_INVALID_ARG, "no video"},
        {"a pipe", pipe, LVSF_ERR_INVALID_ARG, "not a regular file"},
        {"a folder", d, LVSF_ERR_INVALID_ARG, "not a regular file"},
    };
    for (const auto &v : videos) {
        EXPECT_EQ(lvsubfetch_sync_video(v.path.c_str()), v.rc) << v.name;
        // Read before the fit below, which fails too and may leave its own message.
        EXPECT_NE(std::string(lvsubfetch_last_error()).find(v.says), std::string::npos)
            << v.name << ": " << lvsubfetch_last_error();
        // A failed analysis keeps no video.
        EXPECT_EQ(fit_of(lvsf_test::srt_of(clean().lines)).rc, LVSF_ERR_INVALID_ARG) << v.name;
    }
    EXPECT_EQ(lvsubfetch_sync_video(nullptr), LVSF_ERR_INVALID_ARG);

    ASSERT_EQ(lvsubfetch_sync_video(clean().path.c_str()), 0) << lvsubfetch_last_error();
    EXPECT_EQ(lvsubfetch_sync_video(clean().path.c_str()), 0) << "the same video again";
    EXPECT_EQ(fit_of("no cues in here\n").rc, LVSF_ERR_EMPTY);
    // Empty text is input without cues, while a null pointer with a length, as in the next call,
    // is a bad argument.
    EXPECT_EQ(fit_of("").rc, LVSF_ERR_EMPTY);
    EXPECT_EQ(lvsubfetch_sync_fit_bytes(nullptr, 3, nullptr, nullptr, nullptr), LVSF_ERR_INVALID_ARG);
    EXPECT_EQ(lvsubfetch_sync_fit_result(0, nullptr, nullptr, nullptr), LVSF_ERR_INVALID_ARG)
        << "no results searched";

    // A cue past the film's end: the fit stands on the others, the shift keeps it.
    std::string past = lvsf_test::srt_of(clean().lines, 1, 2500) + "99\n02:00:00,000 --> 02:00:03,000\nlate\n";
    fit f = fit_of(past);
    ASSERT_EQ(f.rc, 0) << lvsubfetch_last_error();
    EXPECT_NEAR(static_cast<double>(f.offset_ms), -2500, 100);
    const unsigned char *out = nullptr;
    size_t out_len = 0;
    ASSERT_EQ(lvsubfetch_sync_shift(reinterpret_cast<const unsigned char *>(past.data()), past.size(), f.offset_ms,
                                    1.0, &out, &out_len),
              0);
    std::string shifted(reinterpret_cast<const char *>(out), out_len);
    EXPECT_NE(shifted.find("01:59:5"), std::string::npos) << shifted;
    // A ratio of 0 would collapse every cue onto one time, so it is refused. out and out_len are
    // passed again on purpose, to see that they still describe the earlier result.
    EXPECT_EQ(lvsubfetch_sync_shift(reinterpret_cast<const unsigned char *>(past.data()), past.size(), 0, 0, &out,
                                    &out_len),
              LVSF_ERR_INVALID_ARG);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out), out_len), shifted) << "a failed shift kept the last copy";
}

TEST_F(Sync, FitsADownloadedResultAsItsBytes)
{
    // The order of the steps is the test: a fit of a result needs an analysed video, a valid index
    // and downloaded bytes, and each is tried while it is still lacking.
    ASSERT_EQ(lvsubfetch_set_fake_http(LVSF_SOURCE_DIR "/demo/offline"), 0) << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_search_subhub(2, "The.Tide.Keeper.2019.1080p.BluRay.x264-GRP.mkv", 0, "en"), 0)
        << lvsubfetch_last_error();
    ASSERT_GE(lvsubfetch_result_count(), 2);
    EXPECT_EQ(lvsubfetch_sync_fit_result(0, nullptr, nullptr, nullptr), LVSF_ERR_INVALID_ARG) << "no video yet";
    ASSERT_EQ(lvsubfetch_sync_video(clean().path.c_str()), 0) << lvsubfetch_last_error();
    EXPECT_EQ(lvsubfetch_sync_fit_result(0, nullptr, nullptr, nullptr), LVSF_ERR_INVALID_ARG) << "not downloaded";
    EXPECT_NE(std::string(lvsubfetch_last_error()).find("not downloaded"), std::string::npos);
    EXPECT_EQ(lvsubfetch_sync_fit_result(-1, nullptr, nullptr, nullptr), LVSF_ERR_INVALID_ARG);
    // The count itself is the first index past the end.
    EXPECT_EQ(lvsubfetch_sync_fit_result(lvsubfetch_result_count(), nullptr, nullptr, nullptr), LVSF_ERR_INVALID_ARG);
    ASSERT_EQ(lvsubfetch_download(0), 0) << lvsubfetch_last_error();
    size_t len = 0;
    const unsigned char *data = lvsubfetch_data(0, &len);
    fit by_bytes = fit_of(std::string(reinterpret_cast<const char *>(data), len));
    fit by_result;
    by_result.rc = lvsubfetch_sync_fit_result(0, &by_result.offset_ms, &by_result.ratio, &by_result.score);
    ASSERT_EQ(by_result.rc, by_bytes.rc) << lvsubfetch_last_error();
    // Exact equality, even for the doubles: both calls get the same bytes and the same video, so
    // they must arrive at the same numbers.
    EXPECT_EQ(by_result.offset_ms, by_bytes.offset_ms);
    EXPECT_EQ(by_result.ratio, by_bytes.ratio);
    EXPECT_EQ(by_result.score, by_bytes.score);
    EXPECT_LT(by_result.score, LVSF_SYNC_FITS) << "another film's subtitle fits";
}

TEST_F(Sync, ReadsAVideoByRangesOverHttp)
{
    const film &video = noisy();
    lvsf_test::HttpServer server(dir->path());
    const std::string url = server.url("/files/noisy.mp4"); // its index at the end: the demuxer seeks
    // Has to come before the backend is set, as it checks the answer given while there is none.
    EXPECT_EQ(lvsubfetch_sync_video(url.c_str()), LVSF_ERR_NO_IO) << "no transport installed";
    ASSERT_EQ(lvsubfetch_set_http_backend(nullptr), 0) << lvsubfetch_last_error();
    ASSERT_EQ(lvsubfetch_sync_video(url.c_str()), 0) << lvsubfetch_last_error();
    fit f = fit_of(lvsf_test::srt_of(video.lines, 1, -7000));
    ASSERT_EQ(f.rc, 0) << lvsubfetch_last_error();
    EXPECT_NEAR(static_cast<double>(f.offset_ms), 7000, 100);
    EXPECT_GE(f.score, LVSF_SYNC_FITS);

    const struct {
        const char *name;
        std::string url;
        int rc;
        const char *says;
    } bad[] = {
        {"ranges ignored", server.url("/norange/noisy.mp4"), LVSF_ERR_PARSE, "ignored Range"},
        {"not found", server.url("/files/none.mkv"), LVSF_ERR_PARSE, "HTTP 404 for a byte range"},
        {"no container", server.url("/files/junk.mkv"), LVSF_ERR_PARSE, "cannot be read"},
        {"another scheme", "ftp://127.0.0.1/x.mkv", LVSF_ERR_INVALID_ARG, "neither"},
    };
    // Written before the loop sends its first request; the table above holds only the URL.
    dir->write("junk.mkv", std::string(50000, '\x5a'));
    for (const auto &b : bad) {
        EXPECT_EQ(lvsubfetch_sync_video(b.url.c_str()), b.rc) << b.name << ": " << lvsubfetch_last_error();
        // Three rows share LVSF_ERR_PARSE, so only the message shows that each failed for its own
        // reason.
        EXPECT_NE(std::string(lvsubfetch_last_error()).find(b.says), std::string::npos)
            << b.name << ": " << lvsubfetch_last_error();
    }
}

// A result other than 0 asks the library to stop, so the analysis ends at its first look.
int interrupt_now(void *)
{
    return 1;
}

// An analysis in progress, held at its first look at the interrupt until
// another thread's cancel has landed (bounded), so the cancel always finds
// it running however the threads are scheduled.
struct cancel_rendezvous {
    // Set by the analysing thread and awaited by the canceller, so the cancel is not sent before
    // the analysis has started.
    std::atomic<bool> running{false};
    // Set by the canceller once its call has returned, which releases the analysing thread.
    std::atomic<bool> cancelled{false};
};

int hold_for_the_cancel(void *opaque)
{
    auto *r = static_cast<cancel_rendezvous *>(opaque);
    r->running = true;
    // At most 10000 sleeps of at least 1 ms, so about ten seconds or more. Later calls find
    // cancelled set and return at once.
    for (int waited = 0; !r->cancelled && waited < 10000; waited++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Returns 0 so that this function does not stop the analysis itself; only lvsubfetch_cancel
    // can then explain the result.
    return 0;
}

TEST_F(Sync, CancelEndsTheAnalysis)
{
    lvsubfetch_set_interrupt(interrupt_now, nullptr);
    EXPECT_EQ(lvsubfetch_sync_video(intro().path.c_str()), LVSF_ERR_TRANSPORT);
    EXPECT_NE(std::string(lvsubfetch_last_error()).find("cancelled"), std::string::npos) << lvsubfetch_last_error();
    // Tells a cancel from a real transport failure, which the return code alone does not.
    EXPECT_EQ(lvsubfetch_was_cancelled(), 1);

    // lvsubfetch_cancel from another thread while the analysis runs.
    cancel_rendezvous r;
    lvsubfetch_set_interrupt(hold_for_the_cancel, &r);
    // Ends the canceller's wait if the analysis returns without asking the interrupt; without it,
    // join() would hang. The cancel then finds nothing running and its check fails with the
    // message.
    std::atomic<bool> returned{false};
    std::thread canceller([&] {
        while (!r.running && !returned)
            std::this_thread::yield();
        EXPECT_EQ(lvsubfetch_cancel(), 1) << "the analysis never asked the interrupt";
        r.cancelled = true;
    });
    int rc = lvsubfetch_sync_video(intro().path.c_str());
    returned = true;
    canceller.join();
    // The library holds a pointer to r, a local variable, so it must be taken back before r goes
    // out of scope.
    lvsubfetch_set_interrupt(nullptr, nullptr);
    EXPECT_EQ(rc, LVSF_ERR_TRANSPORT) << lvsubfetch_last_error();
    EXPECT_EQ(fit_of(lvsf_test::srt_of(intro().lines)).rc, LVSF_ERR_INVALID_ARG) << "a cancelled analysis keeps no video";
}

} // namespace
