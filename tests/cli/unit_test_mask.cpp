// The program's masking of secrets in what it prints: whole occurrences only,
// raw or percent-encoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mask.h"

namespace {

struct mask_case {
    const char *text;
    // The order doesn't matter for overlapping secrets: with k listed before kk, the text kk still
    // becomes one mask, not two.
    std::vector<std::string> secrets;
    const char *masked;
};

TEST(CliMask, MasksWholeOccurrencesOnly)
{
    // A match counts only if its neighbours can't belong to the same word: letters, - and _ block
    // it, while =, &, : and . do not. So the k in api_key survives when the secret is k. An empty
    // secret masks nothing.
    const mask_case cases[] = {
        {"/subtitles?api_key=k&type=movie", {"k"}, "/subtitles?api_key=***&type=movie"},
        {"/subtitles?api_key=e", {"e"}, "/subtitles?api_key=***"},
        {"/a?key=s3cret%2Fkey%2B1&b=s3cret/key+1", {"s3cret/key+1"}, "/a?key=***&b=***"},
        {"abc", {"abc"}, "***"},
        {"xabc abcx abc-d d_abc abc.", {"abc"}, "xabc abcx abc-d d_abc ***."},
        {"kk k kk", {"k", "kk"}, "*** *** ***"},
        {"user:pass word@host", {"pass word"}, "user:***@host"},
        {"nothing here", {""}, "nothing here"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mask_secrets(c.text, c.secrets), c.masked) << c.text;
}

} // namespace
