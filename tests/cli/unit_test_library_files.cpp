// What get reads from a media library's folders: which files are samples,
// which subtitles are already there and in what language, and its memory of
// searches that found nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nothing_found.h"
#include "output_name.h"
#include "walk.h"

namespace fs = std::filesystem;

namespace {

// Tests the program's folder walk, its listing of existing subtitles and its memory of fruitless
// searches against real files. Each test that touches the disk owns a temp_dir: the constructor
// makes a fresh folder and the destructor removes the whole tree, so these tests share no files
// and can run in any order. Helper methods take names relative to that folder, and file() needs
// the parent folders to exist already, because opening a stream creates none. The tables pair an
// input with its expected result, and the input is streamed into the failure text to tell the rows
// apart.
struct temp_dir {
    fs::path path;
    temp_dir()
    {
        char name[] = "/tmp/lvsf-unit-XXXXXX";
        // mkdtemp overwrites the X's in place, which is why the name is a local array and not a
        // pointer to a literal.
        path = mkdtemp(name);
    }
    ~temp_dir() { fs::remove_all(path); }
    void file(const std::string &name, const std::string &text = "x") const
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the code under test looks for it.
        std::ofstream(path / name, std::ios::binary) << text;
    }
    std::string read(const std::string &name) const
    {
        std::ifstream in(path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST(CliWalk, SampleNames)
{
    // The word counts in any case, but only whole and at the start or end of the stem: "Sampler"
    // and "Resample" fail for extra letters, "Movie-sample-2" because the word stands in the
    // middle.
    const std::pair<const char *, bool> cases[] = {
        {"sample.mkv", true},          {"Sample.MKV", true},         {"Movie-sample.mkv", true},
        {"Movie.Sample.mkv", true},    {"Movie_sample.mp4", true},   {"sample-movie.avi", true},
        {"Movie sample.mkv", true},    {"Sampler.mkv", false},       {"Samples.Of.Life.mkv", false},
        {"Resample.mkv", false},       {"Movie.samples.mkv", false}, {"Movie-sample-2.mkv", false},
    };
    for (const auto &[name, sample] : cases)
        EXPECT_EQ(is_sample_name(name), sample) << name;
}

TEST(CliWalk, CountsWhatItLeavesOut)
{
    temp_dir d;
    for (const char *folder : {"Show", "Show/Sample", ".@__thumb", "@eaDir", "System Volume Information"})
        fs::create_directories(d.path / folder);
    for (const char *name : {"a.mkv", "._a.mkv", "notes.txt", "a-sample.mkv", "Show/01.mkv", "Show/Sample/x.mkv",
                             ".@__thumb/t.mkv", "@eaDir/e.mkv", "System Volume Information/s.mkv"})
        d.file(name);
    for (bool recursive : {false, true}) {
        std::vector<found_video> videos;
        std::vector<folder_error> errors;
        // Fresh for each pass, so the counts below belong to one walk alone.
        left_out skipped;
        walk(d.path, "", recursive, videos, errors, skipped);
        std::vector<std::string> below;
        for (const found_video &v : videos)
            below.push_back(v.below);
        std::sort(below.begin(), below.end());
        std::vector<std::string> expected = {"a.mkv"};
        // An uppercase S sorts before a lowercase a in byte order, so the nested file goes first
        // to match the sorted list.
        if (recursive)
            expected.insert(expected.begin(), "Show/01.mkv");
        EXPECT_EQ(below, expected);
        EXPECT_TRUE(errors.empty());
        // Folders count only when the walk would have entered them.
        EXPECT_EQ(skipped.hidden, recursive ? 2 : 1);
        // These two are the folders @eaDir and System Volume Information.
        EXPECT_EQ(skipped.system, recursive ? 2 : 0);
        // a-sample.mkv counts in both passes; Show/Sample adds one more when the walk is
        // recursive.
        EXPECT_EQ(skipped.sample, recursive ? 2 : 1);
    }
}

TEST(CliSubtitlesThere, LanguagesFlagsAndNamesThatAreNotSubtitlesOfTheVideo)
{
    struct row {
        const char *name;
        bool listed;
        const char *tag;
        bool forced;
    };
    // "hi" is Hindi when it stands alone but a hearing-impaired mark after a language, so M.hi.srt
    // gives "hi" and M.en.hi.srt gives "en". The forced mark may come before or after the
    // language. Two languages, or an unknown word before one, keep a name off the list.
    const row cases[] = {
        {"M.en.srt", true, "en", false},          {"M.ENG.ass", true, "en", false},
        {"M.en.sdh.srt", true, "en", false},      {"M.en.hi.srt", true, "en", false},
        {"M.hi.srt", true, "hi", false},          {"M.en.forced.srt", true, "en", true},
        {"M.forced.fr.srt", true, "fr", true},    {"M.English.srt", true, "en", false},
        {"M.french.cc.vtt", true, "fr", false},   {"M.pt-BR.sdh.srt", true, "pt-BR", false},
        {"M.pt_br.srt", true, "pt-BR", false},    {"M.und.srt", true, "und", false},
        {"M.srt", true, "", false},               {"M.default.srt", true, "", false},
        {"M.x.en.srt", false, "", false},         {"M.en.mkv", false, "", false},
        {"Mx.en.srt", false, "", false},          {"M.en.fr.srt", false, "", false},
    };
    temp_dir d;
    for (const row &r : cases)
        d.file(r.name);
    fs::create_directory(d.path / "M.de.srt"); // a folder is no subtitle
    // The link's target is never created, so M.es.srt is a dangling link with a subtitle's name.
    fs::create_symlink(d.path / "missing.srt", d.path / "M.es.srt");
    std::vector<subtitle_there> found = subtitles_there(d.path, folder_names(d.path), "M");
    for (const row &r : cases) {
        auto at = std::find_if(found.begin(), found.end(), [&](const subtitle_there &s) { return s.name == r.name; });
        // This must be an ASSERT: a listed name that is not found would otherwise lead to reading
        // through the end iterator below.
        ASSERT_EQ(at != found.end(), r.listed) << r.name;
        if (r.listed) {
            EXPECT_EQ(at->tag, r.tag) << r.name;
            EXPECT_EQ(at->forced, r.forced) << r.name;
        }
    }
    for (const subtitle_there &s : found)
        EXPECT_TRUE(s.name != "M.de.srt" && s.name != "M.es.srt") << s.name;
}

TEST(CliNothingFound, Durations)
{
    // -1 means the text is refused, while 0 is a valid duration. A bare number is in seconds, and
    // 12h is 12 * 3600 = 43200. The last row does not fit in 64 bits and must be refused, not
    // wrapped.
    const std::pair<const char *, int64_t> cases[] = {
        {"0", 0},  {"3600", 3600}, {"90s", 90}, {"30m", 1800}, {"12h", 43200}, {"7d", 604800},
        {"", -1},  {"-1", -1},     {"1w", -1},  {"1.5h", -1},  {"h", -1},      {"1d ", -1},
        {"99999999999999999999", -1},
    };
    for (const auto &[text, seconds] : cases)
        EXPECT_EQ(parse_duration(text), seconds) << text;
}

TEST(CliNothingFound, KeysTellVideosLanguagesProvidersAndHostsApart)
{
    video a;
    a.name = "a.mkv";
    a.hash_osdb = "0123456789abcdef";
    a.size = 70000;
    video renamed = a;
    renamed.name = "b.mkv";
    std::string key = nothing_found_key(a, "en", 4, {});
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(key.rfind("0123456789abcdef 70000 en 4 ", 0), 0u) << key;
    // The saved file holds one entry per line, so a line break inside a key would split its entry.
    EXPECT_EQ(key.find('\n'), std::string::npos);
    // An empty language is written as "*". The hash takes 16 characters, and a space with "70000"
    // takes 6, so " * " starts at 22.
    EXPECT_EQ(nothing_found_key(a, "", 4, {}).find(" * "), 16u + 6u);
    // Each key differs from the first in one input only: name, language, provider mask or host.
    for (const std::string &other : {nothing_found_key(renamed, "en", 4, {}), nothing_found_key(a, "fr", 4, {}),
                                     nothing_found_key(a, "en", 5, {}),
                                     nothing_found_key(a, "en", 4, {{4, "http://127.0.0.1:1/"}})})
        EXPECT_NE(other, key);
}

TEST(CliNothingFound, KeepsWhatItSavesAndDropsOldEntries)
{
    temp_dir d;
    // Neither folder exists yet: loading must take a missing file as empty memory, and saving must
    // create the folders.
    std::string path = (d.path / "deep" / "lvsubfetch" / "nothing-found").string();
    nothing_found memory = load_nothing_found(path);
    EXPECT_TRUE(memory.found.empty());
    memory.found = {{"fresh key", 1000}, {"old key", 10}};
    save_nothing_found(memory, 1000, 500); // nothing changed: nothing written
    EXPECT_FALSE(fs::exists(path));
    memory.changed = true;
    // With the time at 1000 and a maximum age of 500, the entry from 10 is 990 old and is dropped;
    // the one from 1000 is kept.
    save_nothing_found(memory, 1000, 500);
    nothing_found again = load_nothing_found(path);
    EXPECT_EQ(again.found, (std::map<std::string, int64_t>{{"fresh key", 1000}}));
    EXPECT_FALSE(again.changed);
    // Nothing is left beside it from the write.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);
}

TEST(CliNothingFound, ABrokenFileIsIgnoredAndReplaced)
{
    temp_dir d;
    // In order: a wrong header, a letter in the time, a missing key, a negative time, and bytes
    // that form no entry.
    for (const char *text : {"not the header\n", "lvsubfetch nothing-found 1\n12x key\n",
                             "lvsubfetch nothing-found 1\n12\n", "lvsubfetch nothing-found 1\n-5 key\n",
                             "lvsubfetch nothing-found 1\n\xff\xfe\n"}) {
        d.file("nothing-found", text);
        testing::internal::CaptureStderr();
        nothing_found memory = load_nothing_found((d.path / "nothing-found").string());
        std::string warned = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(memory.found.empty()) << text;
        // Marked as changed so that the next save writes the file even if no entry is added; an
        // unchanged memory is not written.
        EXPECT_TRUE(memory.changed) << text;
        EXPECT_NE(warned.find("the file is ignored and will be replaced"), std::string::npos) << warned;
    }
}

} // namespace
