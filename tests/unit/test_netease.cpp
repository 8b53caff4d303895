// Netease lyrics: cleaning, LRC detection and the readers of the service's answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/lvsf_error.h"
#include "fixtures.h"
#include "providers/lvsf_netease.h"

namespace {

// The parsers' strings have to be released with free, not delete. unique_ptr does not call the
// deleter for a null pointer.
struct free_deleter {
    void operator()(void *p) const { std::free(p); }
};
using owned = std::unique_ptr<char, free_deleter>;

// The size passed on must not exceed the 600 bytes of the local buffer.
std::string title(const char *text, size_t size = 256)
{
    char buf[600];
    // With the buffer full of 'Z', a result that was not terminated would show up as trailing
    // letters.
    std::memset(buf, 'Z', sizeof buf);
    lvsf_clean_title(text, buf, size);
    return buf;
}

std::string artist(const char *text, size_t size = 256)
{
    char buf[600];
    lvsf_clean_artist(text, buf, size);
    return buf;
}

TEST(NeteaseClean, Title)
{
    // A leading number goes only when a blank follows it or its separator, so "03.Song" and "42"
    // stay whole. The text is then cut at a bracket, a colon, an '&' with blanks around it, or a
    // guest marker. The marker has to be a word of its own, in either case, which is why "Left"
    // and "ftw" survive while "Feature Film" is cut at its first word and becomes empty.
    struct {
        const char *in, *out;
    } cases[] = {
        {"03. Song Name (feat. Someone)", "Song Name"},
        {"01 - Intro", "Intro"},
        {"7 Seas", "Seas"},             // a leading number and a blank go too
        {"1999 Remastered", "Remastered"},
        {"03.Song", "03.Song"},         // no blank after the dot
        {"03 -Song", "-Song"},
        {"12\t- Tab", "Tab"},
        {"42", "42"},
        {"(Live)", ""},
        {"  Song [Remix] ", "Song"},
        {"Song: Part 2", "Song"},
        {"Tom & Jerry", "Tom"},
        {"Tom&Jerry", "Tom&Jerry"},
        {"Song ft. Guest", "Song"},
        {"Song FT Guest", "Song"},
        {"Song feat Guest", "Song"},
        {"Song Featuring Guest", "Song"},
        {"Song ft", "Song"},
        {"Feature Film", ""},
        {"Feather", "Feather"},
        {"Left Behind", "Left Behind"},  // ft inside a word
        {"Soft\tfeat. X", "Soft"},
        {"Song ftw", "Song ftw"},
        {"Song feats", "Song feats"},
        {"", ""},
        {" \t\r\n", ""},
        {"\xE6\xB5\xB7\xE9\x98\x94\xE5\xA4\xA9\xE7\xA9\xBA (Live)",
         "\xE6\xB5\xB7\xE9\x98\x94\xE5\xA4\xA9\xE7\xA9\xBA"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(title(c.in), c.out) << c.in;
    // A null title is treated like an empty one.
    EXPECT_EQ(title(nullptr), "");
}

TEST(NeteaseClean, Artist)
{
    // Unlike a title, an artist is also cut at a comma or slash. "Unknown Artist" counts as no
    // artist only when it is the whole trimmed text, in any case, so the plural is kept.
    struct {
        const char *in, *out;
    } cases[] = {
        {"Artist A, Artist B", "Artist A"},
        {"AC/DC", "AC"},
        {"Unknown Artist", ""},
        {"  unknown ARTIST ", ""},
        {"Unknown Artists", "Unknown Artists"},
        {"Beyond (Band)", "Beyond"},
        {"A feat. B, C", "A"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(artist(c.in), c.out) << c.in;
}

TEST(NeteaseClean, CutNeverSplitsACharacter)
{
    // 'a' then three 3-byte characters: 10 bytes.
    const char *text = "a\xE6\xB5\xB7\xE9\x98\x94\xE5\xA4\xA9";
    // The size includes the terminator, and characters end at bytes 1, 4, 7 and 10. Size 10 leaves
    // room for 9 bytes, which falls inside the last character, so the cut moves back to 7. Size 8
    // leaves exactly 7 and loses nothing more.
    struct {
        size_t size;
        const char *out;
    } cases[] = {
        {11, "a\xE6\xB5\xB7\xE9\x98\x94\xE5\xA4\xA9"},
        {10, "a\xE6\xB5\xB7\xE9\x98\x94"},
        {8, "a\xE6\xB5\xB7\xE9\x98\x94"},
        {7, "a\xE6\xB5\xB7"},
        {5, "a\xE6\xB5\xB7"},
        {4, "a"},
        {2, "a"},
        {1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(title(text, c.size), c.out) << c.size;
    // Only whitespace around the text is dropped before the cut.
    EXPECT_EQ(title("   abcdef   ", 4), "abc");
    // A size of 0 writes nothing.
    char untouched[4] = "xyz";
    // With no room even for a terminator, both functions have to leave the buffer alone.
    lvsf_clean_title("abc", untouched, 0);
    lvsf_clean_artist("abc", untouched, 0);
    EXPECT_STREQ(untouched, "xyz");
    // A long title fills the 256-byte buffer of the search to a boundary.
    std::string long_title;
    for (int i = 0; i < 100; i++)
        long_title += "\xE6\xB5\xB7";
    // 85 characters of 3 bytes fill the 255 usable bytes exactly. With the extra "x" only 84 fit,
    // 1 + 252 = 253, because one more would need 256.
    EXPECT_EQ(title(long_title.c_str()).size(), 255u);
    EXPECT_EQ(title(("x" + long_title).c_str()).size(), 253u);
}

TEST(NeteaseLrc, Detection)
{
    // A time tag needs digits on both sides of the colon and then a fraction or a third field, so
    // "[00:12]" alone does not count. A text tag needs a name of letters and a value of letters
    // and blanks, so a digit or hyphen in the value rules it out. Either kind has to be closed by
    // ']'.
    struct {
        const char *text;
        int lrc;
    } cases[] = {
        {"[00:12.34]line", 1},
        {"[1:02:03]line", 1},
        {"[00:00.000] lyric", 1},
        {"text first\n[01:02.5]x", 1},
        {"[ar:Some Artist]\nplain", 1},
        {"[ti:\tTitle\r\n]", 1},
        {"[00:12]line", 0},
        {"[00:12.]x", 0},
        {"[:12.34]x", 0},
        {"[00:.34]x", 0},
        {"[00:12\n34]x", 0},
        {"[ar:]x", 0},
        {"[ar:AC-DC]x", 0},
        {"[ar:Take 5]x", 0},
        {"[offset:500]", 0},
        {"[ar2:x]", 0},
        {"plain lyric text", 0},
        {"", 0},
        {"[[00:01.00]", 1},  // the scan resumes after each '['
        {"[x][00:01.00]", 1},
        {"[00:01.00", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lvsf_is_lrc(c.text), c.lrc) << c.text;
    EXPECT_EQ(lvsf_is_lrc(nullptr), 0);
}

// Holds copies of the parser's strings, so tests can compare them after the originals are freed.
struct song {
    lvsf_found rc;
    std::string id, name, artist;
};

song parse_search(const std::string &body, const char *clean_title)
{
    // The pointers start out non-null, so finding null after a failure proves that the parser
    // itself reset them.
    char *id = reinterpret_cast<char *>(1), *name = id, *art = id;
    // Cleared first, so a message read after this helper belongs to this call.
    lvsf_clear_err();
    lvsf_found rc = lvsf_netease_parse_search(body.data(), body.size(), clean_title, &id, &name, &art);
    // Ownership is taken before the first return, so the strings are freed on every path. The
    // returned song copies them before these owners are destroyed.
    owned a(id), b(name), c(art);
    if (rc != lvsf_found::ok) {
        EXPECT_EQ(id, nullptr);
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(art, nullptr);
        return {rc, "", "", ""};
    }
    return {rc, id, name, art};
}

TEST(NeteaseSearchAnswer, ServiceAnswer)
{
    const std::string body = lvsf_test::service_answer("netease-search.json");
    song s = parse_search(body, "\xE6\xB5\xB7\xE9\x98\x94\xE5\xA4\xA9\xE7\xA9\xBA");
    EXPECT_EQ(s.rc, lvsf_found::ok);
    EXPECT_EQ(s.id, "347230");
    EXPECT_EQ(s.name, "\xE6\xB5\xB7\xE9\x98\x94\xE5\xA4\xA9\xE7\xA9\xBA");
    EXPECT_EQ(s.artist, "Beyond");
    // The second song, by a case-insensitive part of its name.
    s = parse_search(body, "tide keeper");
    // The name in the answer is searched as it stands and returned with its "(Live)", so the title
    // only has to be contained in it.
    EXPECT_EQ(s.rc, lvsf_found::ok);
    EXPECT_EQ(s.id, "1357375695");
    EXPECT_EQ(s.name, "Tide Keeper (Live)");
    EXPECT_EQ(s.artist, "Harbour Lights");
    // The artist plays no part in the choice.
    s = parse_search(body, "Beyond");
    EXPECT_EQ(s.rc, lvsf_found::nothing);
    EXPECT_STREQ(lvsf_last_err(), "netease: no song name contains the title");

    s = parse_search(lvsf_test::service_answer("netease-blocked.json"), "x");
    // A refusal by the service is kept apart from a search that worked and found nothing.
    EXPECT_EQ(s.rc, lvsf_found::failed);
    EXPECT_STREQ(lvsf_last_err(), "netease: search code -460");
}

TEST(NeteaseSearchAnswer, SongChoice)
{
    // The first usable song wins. Its id is passed on as decimal text without loss:
    // 18446744073709551615 is the largest unsigned 64-bit value, and 4.0e3 becomes "4000". An
    // artist that is absent or has the wrong type leaves the artist empty but does not reject the
    // song. A code that is not an integer, such as 200.5 or "404", is ignored.
    struct {
        const char *body;
        lvsf_found rc;
        const char *id, *name, *artist;
    } cases[] = {
        // Passed over: not an object, empty, name not a string, id not a number, name without the title.
        {R"({"code":200,"result":{"songs":[1,{},{"name":5,"id":1},{"name":"Song","id":"9"},
            {"name":"Other","id":3},{"name":"My Song","id":12345}]}})",
         lvsf_found::ok, "12345", "My Song", ""},
        {R"({"result":{"songs":[{"name":"Song","id":-7,"artists":[{"name":"A"},{"name":"B"}]}]}})",
         lvsf_found::ok, "-7", "Song", "A"},
        {R"({"result":{"songs":[{"name":"Song","id":18446744073709551615}]}})", lvsf_found::ok,
         "18446744073709551615", "Song", ""},
        {R"({"result":{"songs":[{"name":"Song","id":4.0e3,"artists":[]}]}})", lvsf_found::ok, "4000", "Song",
         ""},
        {R"({"result":{"songs":[{"name":"Song","id":1,"artists":["A"]}]}})", lvsf_found::ok, "1", "Song", ""},
        {R"({"result":{"songs":[{"name":"Song","id":1,"artists":[{"name":null}]}]}})", lvsf_found::ok, "1",
         "Song", ""},
        {R"({"result":{"songs":[{"name":"Song","id":1,"artists":{"name":"A"}}]}})", lvsf_found::ok, "1",
         "Song", ""},
        // First member with a name counts.
        {R"({"result":{"songs":[{"name":"Song","name":"x","id":2,"id":"x"}]}})", lvsf_found::ok, "2", "Song",
         ""},
        {R"({"code":200.5,"result":{"songs":[{"name":"Song","id":1}]}})", lvsf_found::ok, "1", "Song", ""},
        {R"({"code":"404","result":{"songs":[{"name":"Song","id":1}]}})", lvsf_found::ok, "1", "Song", ""},
    };
    for (const auto &c : cases) {
        song s = parse_search(c.body, "song");
        EXPECT_EQ(s.rc, c.rc) << c.body;
        EXPECT_EQ(s.id, c.id) << c.body;
        EXPECT_EQ(s.name, c.name) << c.body;
        EXPECT_EQ(s.artist, c.artist) << c.body;
    }
    // Ten songs, none with the title.
    std::string ten = R"({"code":200,"result":{"songs":[)";
    for (int i = 0; i < 10; i++)
        ten += std::string(i ? "," : "") + R"({"name":"Live Version )" + std::to_string(i) +
               R"(","id":)" + std::to_string(100 + i) + "}";
    ten += "]}}";
    // When nothing matches, the parser must not fall back to the first song.
    EXPECT_EQ(parse_search(ten, "Studio").rc, lvsf_found::nothing);
    EXPECT_STREQ(lvsf_last_err(), "netease: no song name contains the title");
}

TEST(NeteaseSearchAnswer, Failures)
{
    // An answer of the wrong shape is unreadable, a refusal code is failed, and a sound answer
    // without a match is nothing. The code is checked before the songs, so the 404 row fails
    // although its song would match. Songs that are absent or null count as none, but an object in
    // their place is unreadable.
    struct {
        const char *body;
        lvsf_found rc;
        const char *message;
    } cases[] = {
        {"{\"code\":200,", lvsf_found::unreadable, "netease: search response is not JSON"},
        {"<html>", lvsf_found::unreadable, "netease: search response is not JSON"},
        {"[]", lvsf_found::unreadable, "netease: search response is not an object"},
        {R"({"code":404,"result":{"songs":[{"name":"Song","id":1}]}})", lvsf_found::failed,
         "netease: search code 404"},
        {R"({"code":200})", lvsf_found::unreadable, "netease: search has no 'result'"},
        {R"({"result":[]})", lvsf_found::unreadable, "netease: search has no 'result'"},
        {R"({"result":{}})", lvsf_found::nothing, "netease: no songs"},
        {R"({"result":{"songCount":0}})", lvsf_found::nothing, "netease: no songs"},
        {R"({"result":{"songs":null}})", lvsf_found::nothing, "netease: no songs"},
        {R"({"result":{"songs":{}}})", lvsf_found::unreadable, "netease: 'songs' is not an array"},
        {R"({"result":{"songs":[]}})", lvsf_found::nothing, "netease: no song name contains the title"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse_search(c.body, "Song").rc, c.rc) << c.body;
        EXPECT_STREQ(lvsf_last_err(), c.message) << c.body;
    }
    char *id, *name, *art;
    // A null body of length 0 is reported like any other answer that cannot be parsed.
    EXPECT_EQ(lvsf_netease_parse_search(nullptr, 0, "x", &id, &name, &art), lvsf_found::unreadable);
}

struct lyric {
    lvsf_found rc;
    std::string text;
};

lyric parse_lyric(const std::string &body)
{
    // As in parse_search, a non-null start value shows that a failing call sets the pointer to
    // null.
    char *out = reinterpret_cast<char *>(1);
    lvsf_clear_err();
    lvsf_found rc = lvsf_netease_parse_lyric(body.data(), body.size(), &out);
    // Owns the text before either return, and the result copies it while it is still alive.
    owned keep(out);
    if (rc != lvsf_found::ok) {
        EXPECT_EQ(out, nullptr);
        return {rc, ""};
    }
    return {rc, out};
}

TEST(NeteaseLyricAnswer, ServiceAnswers)
{
    lyric l = parse_lyric(lvsf_test::service_answer("netease-lyric.json"));
    EXPECT_EQ(l.rc, lvsf_found::ok);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(l.text.rfind("[00:00.000] ", 0), 0u);
    EXPECT_EQ(l.text.back(), '\n');
    EXPECT_NE(l.text.find("[00:23.04]"), std::string::npos);

    // All three give the same return code, so only the message tells the reasons apart.
    struct {
        const char *file;
        const char *message;
    } cases[] = {
        {"netease-lyric-instrumental.json", "netease: instrumental (nolyric)"},
        {"netease-lyric-uncollected.json", "netease: no lrc.lyric"},
        {"netease-lyric-placeholder.json", "netease: placeholder lyric (no lyrics yet)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse_lyric(lvsf_test::service_answer(c.file)).rc, lvsf_found::nothing) << c.file;
        EXPECT_STREQ(lvsf_last_err(), c.message) << c.file;
    }
}

TEST(NeteaseLyricAnswer, Rules)
{
    // Four characters of 3 bytes each, which gives the 12 bytes counted below.
    const std::string placeholder = "\xE6\x9A\x82\xE6\x97\xA0\xE6\xAD\x8C\xE8\xAF\x8D";
    // [00:00.00] (10 bytes) + the placeholder (12) + padding to the size.
    auto sized = [&](size_t n) { return "[00:00.00]" + placeholder + std::string(n - 22, '.'); };
    // The flags count only as a JSON true: 1 and "true" are ignored, while a real true rejects the
    // answer even when a valid lyric comes with it. The placeholder leads to a refusal only in
    // short texts: 63 bytes are rejected and 64 are accepted as a real lyric.
    struct {
        // A std::string rather than a pointer, because the sized rows are built from temporaries.
        std::string body;
        lvsf_found rc;
        const char *message; // nullptr: accepted
    } cases[] = {
        {R"({"nolyric":false,"lrc":{"lyric":"[00:01.00]la"}})", lvsf_found::ok, nullptr},
        {R"({"nolyric":1,"lrc":{"lyric":"[00:01.00]la"}})", lvsf_found::ok, nullptr},
        {R"({"nolyric":true,"lrc":{"lyric":"[00:01.00]la"}})", lvsf_found::nothing, "netease: instrumental (nolyric)"},
        {R"({"pureMusic":true,"lrc":{"lyric":"[00:05.00]la"}})", lvsf_found::nothing,
         "netease: instrumental (pureMusic)"},
        {R"({"pureMusic":false,"lrc":{"lyric":"[00:01.00]la"}})", lvsf_found::ok, nullptr},
        {R"({"pureMusic":"true","lrc":{"lyric":"[00:01.00]la"}})", lvsf_found::ok, nullptr},
        {R"({"lrc":{}})", lvsf_found::nothing, "netease: no lrc.lyric"},
        {R"({"lrc":"[00:01.00]la"})", lvsf_found::nothing, "netease: no lrc.lyric"},
        {R"({"lrc":{"lyric":""}})", lvsf_found::nothing, "netease: no lrc.lyric"},
        {R"({"lrc":{"lyric":5}})", lvsf_found::nothing, "netease: no lrc.lyric"},
        {R"({"lrc":{"lyric":"just words\nno tags"}})", lvsf_found::nothing, "netease: lyric is not LRC"},
        {R"({"lrc":{"lyric":"[00:12]only minutes and seconds"}})", lvsf_found::nothing, "netease: lyric is not LRC"},
        {"{\"lrc\":{\"lyric\":\"" + sized(63) + "\"}}", lvsf_found::nothing,
         "netease: placeholder lyric (no lyrics yet)"},
        {"{\"lrc\":{\"lyric\":\"" + sized(64) + "\"}}", lvsf_found::ok, nullptr},
        {"nope", lvsf_found::unreadable, "netease: lyric response is not JSON"},
        {"\"text\"", lvsf_found::unreadable, "netease: lyric response is not an object"},
    };
    for (const auto &c : cases) {
        lyric l = parse_lyric(c.body);
        EXPECT_EQ(l.rc, c.rc) << c.body;
        if (c.message) {
            EXPECT_STREQ(lvsf_last_err(), c.message) << c.body;
        }
    }
    // The whole string, also past an escaped NUL.
    char *out;
    const std::string body = R"({"lrc":{"lyric":"[00:01.00]a\u0000b"}})";
    ASSERT_EQ(lvsf_netease_parse_lyric(body.data(), body.size(), &out), lvsf_found::ok);
    // Keeps its own copy of the pointer, so the text is still freed after the last call reuses
    // out.
    owned keep(out);
    // A string comparison would stop at the inner zero. The 14 bytes are 11 before it, the zero
    // itself, the "b" and the final terminator.
    EXPECT_EQ(std::memcmp(out, "[00:01.00]a\0b", 14), 0);
    EXPECT_EQ(lvsf_netease_parse_lyric(nullptr, 0, &out), lvsf_found::unreadable);
}

} // namespace
