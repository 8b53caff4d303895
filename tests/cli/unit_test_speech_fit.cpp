// The fit as the program tells it, and the candidate get --sync takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "locales.h"
#include "lvsubfetch.h"
#include "speech_fit.h"

namespace {

// Checks how a measured fit is written as text and JSON, when it justifies shifting a subtitle,
// and which of several measured candidates wins. The functions are called directly on literal
// values, so no audio or subtitle is read.
TEST(CliSpeechFit, SecondsAreSignedWithMilliseconds)
{
    // For -5 the whole seconds are 0, so the sign cannot come from them. INT64_MIN has no positive
    // counterpart in 64 bits, so plain negation would overflow.
    const std::pair<int64_t, std::string> cases[] = {
        {0, "+0.000 s"},      {2500, "+2.500 s"},          {-7000, "-7.000 s"},
        {-5, "-0.005 s"},     {40123, "+40.123 s"},        {INT64_MIN, "-9223372036854775.808 s"},
    };
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(seconds_text(ms), text) << ms;
}

TEST(CliSpeechFit, NumbersAndJsonKeepThePointUnderAnyLocale)
{
    for (const char *locale : {"C", "de_DE.UTF-8"}) {
        // A locale that cannot be set is passed over, not counted as a failure.
        if (!lvsf_test::use_locale(locale))
            continue;
        SCOPED_TRACE(locale);
        EXPECT_EQ(number_text(1.0), "1");
        EXPECT_EQ(number_text(1.0427), "1.0427");
        EXPECT_EQ(number_text(0.87349, 3), "0.873");
        EXPECT_EQ(fit_members({-2500, 1, 0.75}), "\"offset_ms\":-2500,\"ratio\":1,\"score\":0.75,\"fits\":true");
        EXPECT_EQ(shift_text({7000, 0.96, 0.9}), "shifted by +7.000 s and scaled by 0.96");
    }
    // The locale must not leak into later tests.
    lvsf_test::use_locale("C");
}

TEST(CliSpeechFit, OnlyAnOffsetOver100MsOrAnotherRateIsWorthShifting)
{
    EXPECT_FALSE(worth_shifting({100, 1, 0.9}));
    EXPECT_FALSE(worth_shifting({-100, 1, 0.9}));
    EXPECT_TRUE(worth_shifting({101, 1, 0.9}));
    EXPECT_TRUE(worth_shifting({-101, 1, 0.9}));
    EXPECT_TRUE(worth_shifting({0, 24 / 25.0, 0.9}));
}

TEST(CliSpeechFit, BestFittingTakesTheTopScoreThatFitsElseNone)
{
    const double fit = LVSF_SYNC_FITS, miss = LVSF_SYNC_FITS / 2;
    struct row {
        std::vector<measured_result> measured;
        // An index into measured, not the candidate's own number: the third row expects 2, whose
        // first field is 7. When nothing fits it equals the size, so 0 for an empty list and 2 for
        // two misses.
        size_t best;
    } cases[] = {
        {{}, 0},
        {{{0, 0, {0, 1, miss}}, {1, 0, {0, 1, miss}}}, 2},
        {{{0, 0, {0, 1, miss}}, {4, 0, {0, 1, fit}}, {7, 0, {0, 1, fit + 0.1}}}, 2},
        {{{0, 0, {0, 1, fit + 0.1}}, {1, 0, {0, 1, fit + 0.1}}}, 0}, // a tie keeps the ranking's order
        {{{0, LVSF_ERR_EMPTY, {0, 1, 1}}, {1, 0, {0, 1, fit}}}, 1}, // no cues: its score counts for nothing
    };
    for (const row &c : cases)
        EXPECT_EQ(best_fitting(c.measured), c.best) << c.measured.size();
}

} // namespace
