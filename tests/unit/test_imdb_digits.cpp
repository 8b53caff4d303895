// Significant digits of IMDb ids.
#include <gtest/gtest.h>

#include <cstring>

#include "base/lvsf_query.h"
#include "providers/lvsf_provider.h"
#include "search/lvsf_search.h"

// Runs each row's text and buffer size through lvsf_imdb_digits and checks the return value and,
// unless the row says otherwise, what the call left in the buffer.
TEST(ImdbDigits, Cases)
{
    // The size is what the function is told, while the real buffer holds 16 bytes, so no row may
    // pass more than 16.
    struct {
        const char *text;
        size_t size;
        int found;
        const char *out; // "#": the buffer is not written; nullptr: not checked
    } cases[] = {
        {"tt0111161", 16, 1, "111161"},
        {"tt111161", 16, 1, "111161"},
        {"0111161", 16, 1, "111161"},
        {"  0111161 ", 16, 1, "111161"},
        {"https://www.imdb.com/title/tt0111161/?ref_=fn", 16, 1, "111161"},
        {"attic tt42", 16, 1, "42"},
        {"ttt42", 16, 1, "42"},
        {"tt0111161tt99", 16, 1, "111161"},
        {"tt1234567890", 16, 1, "1234567890"},
        {"tt00001234567890", 16, 1, "1234567890"},
        {"12 34", 16, 1, "12"},
        {"tt12345678901", 16, 0, nullptr},
        {"tt0000000", 16, 0, ""},
        {"000", 16, 0, ""},
        {"", 16, 0, ""},
        {"   ", 16, 0, ""},
        {"tt", 16, 0, "#"},
        {"tt 123", 16, 0, "#"},
        {"movie", 16, 0, "#"},
        {"abc123", 16, 0, "#"},
        {"-111161", 16, 0, "#"},
        {nullptr, 16, 0, "#"},
        {"tt0111161", 1, 0, "#"},
        {"tt0111161", 0, 0, "#"},
        // six digits need seven bytes
        {"tt0111161", 7, 1, "111161"},
        {"tt0111161", 6, 0, nullptr},
    };
    for (const auto &c : cases) {
        char out[16];
        std::memset(out, 0, sizeof out);
        // Over zeroed memory this makes the buffer read "#". A call that fails without writing
        // then differs from one that fails with an empty string, as "tt" and "000" do.
        out[0] = '#';
        const char *who = c.text ? c.text : "(none)";
        EXPECT_EQ(lvsf_imdb_digits(c.text, out, c.size), c.found) << who << " size " << c.size;
        if (c.out) {
            EXPECT_STREQ(out, c.out) << who;
        }
    }
}
