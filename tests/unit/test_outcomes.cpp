// What a search leaves behind: the result table, the slots, the last error,
// the HTTP-failure mapping and the combined outcome.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lvsf_error.h"
#include "base/lvsf_results.h"
#include "base/lvsf_slots.h"
#include "lvsubfetch.h"
#include "providers/lvsf_provider.h"
#include "transport/lvsf_http.h"

namespace {

// The result table, slots and last error outlive a test, so they are torn down on both sides of
// each one. A search reset would not be enough, since it keeps the base URLs.
class Outcomes : public ::testing::Test {
protected:
    void SetUp() override { lvsubfetch_shutdown(); }
    void TearDown() override { lvsubfetch_shutdown(); }
};

// Sets the four strings that make a record complete for lvsf_pop_incomplete. They are heap copies
// because the record owns them. The pointer isn't checked, so the table must have room.
void fill_complete(lvsf_result *r)
{
    r->filename = strdup("a.srt");
    r->language = strdup("en");
    r->ext = strdup("srt");
    r->id = strdup("1");
}

TEST_F(Outcomes, SlotMapping)
{
    // The slot is the position of the single set bit: 8 is bit 3, so slot 3. Zero, combined bits
    // such as 3, and bits from 256 up have no slot and share the generic name.
    struct {
        unsigned provider;
        int slot;
        const char *name;
    } cases[] = {{1, 0, "shooter"},     {2, 1, "osdb"},          {4, 2, "subhub"},
                 {8, 3, "netease"},     {16, 4, "osdb-rest"},    {32, 5, "stremio-osdb"},
                 {64, 6, "subdl"},      {128, 7, "cloud"},       {0, -1, "provider"},
                 {3, -1, "provider"},   {256, -1, "provider"},   {~0u, -1, "provider"}};
    for (const auto &c : cases) {
        EXPECT_EQ(lvsf_pidx(c.provider), c.slot) << c.provider;
        EXPECT_STREQ(lvsf_provider_name(c.provider), c.name) << c.provider;
    }
    // A mask without a slot gives an empty string, not null.
    EXPECT_STREQ(lvsf_host(3), "");
}

TEST_F(Outcomes, NewRecordDefaultsAndFullTable)
{
    for (int i = 0; i < LVSF_MAX_RESULTS; i++) {
        lvsf_result *r = lvsf_add_result(LVSF_P_SUBDL);
        ASSERT_NE(r, nullptr);
        // The record is numbered at insertion, counting from 0.
        EXPECT_EQ(r->index, i);
        // Unknown is -1 because 0 is a real value for these fields. The match method uses 0 for
        // unknown instead.
        EXPECT_EQ(r->download_count, -1);
        EXPECT_EQ(r->rating_permille, -1);
        EXPECT_EQ(r->hearing_impaired, -1);
        EXPECT_EQ(r->match_method, 0);
        EXPECT_EQ(r->provider, LVSF_P_SUBDL);
    }
    // A full table answers null and its count stays put, so callers must check the pointer before
    // filling a record.
    EXPECT_EQ(lvsf_add_result(LVSF_P_SUBDL), nullptr);
    EXPECT_EQ(lvsubfetch_result_count(), 256);
}

TEST_F(Outcomes, PopIncompleteLooksAtTheLastRecordOnly)
{
    lvsf_add_result(1);                 // incomplete, not last
    fill_complete(lvsf_add_result(1));  // complete
    lvsf_result *r = lvsf_add_result(1);
    fill_complete(r);
    std::free(r->ext);
    // Cleared after the free, so that removing the record doesn't release the same string twice.
    r->ext = nullptr; // lacks ext
    lvsf_pop_incomplete();
    // The first call drops the third record. The second finds a complete record at the end and
    // stops, so the incomplete one at position 0 stays.
    EXPECT_EQ(lvsubfetch_result_count(), 2);
    lvsf_pop_incomplete();
    EXPECT_EQ(lvsubfetch_result_count(), 2);
}

TEST_F(Outcomes, AccessorsOutOfRangeAreNeutral)
{
    fill_complete(lvsf_add_result(LVSF_P_SHOOTER));
    // With one record in the table, 1 is the first index past the end.
    for (int index : {-1, 1, 1000}) {
        EXPECT_EQ(lvsubfetch_result_provider(index), 0);
        EXPECT_STREQ(lvsubfetch_result_filename(index), "");
        EXPECT_STREQ(lvsubfetch_result_id(index), "");
        // Starts at 99 so that the 0 expected below must have been written by the call.
        size_t len = 99;
        EXPECT_EQ(lvsubfetch_data(index, &len), nullptr);
        EXPECT_EQ(len, 0u);
    }
    EXPECT_STREQ(lvsubfetch_result_language(0), "en");
    size_t len = 99;
    EXPECT_EQ(lvsubfetch_data(0, &len), nullptr) << "never downloaded";
    EXPECT_EQ(len, 0u);
    lvsf_result *r = lvsf_result_at(0);
    // Data, length and flag are set together, as a finished download would leave them. The length
    // is 2 and leaves out the terminator.
    r->data = strdup("1\n");
    r->data_len = 2;
    r->downloaded = 1;
    EXPECT_EQ(std::memcmp(lvsubfetch_data(0, &len), "1\n", 2), 0);
    EXPECT_EQ(len, 2u);
    // The length pointer is optional.
    EXPECT_NE(lvsubfetch_data(0, nullptr), nullptr);
}

TEST_F(Outcomes, SearchResetClearsResultsErrorsAndCodes)
{
    fill_complete(lvsf_add_result(1));
    lvsf_set_err("boom");
    lvsf_set_status(LVSF_P_SUBDL, LVSF_ST_DOWN);
    // Sets both the provider's own code and the overall last code, and the reset has to clear
    // both.
    lvsf_note_http(LVSF_P_SUBDL, 500);
    ASSERT_EQ(lvsubfetch_set_host(LVSF_P_SUBDL, "http://127.0.0.1:1"), 0);
    lvsf_reset_search();
    EXPECT_EQ(lvsubfetch_result_count(), 0);
    EXPECT_STREQ(lvsubfetch_last_error(), "");
    EXPECT_EQ(lvsubfetch_last_http_code(), 0);
    EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBDL), 0);
    EXPECT_EQ(lvsubfetch_provider_http_code(LVSF_P_SUBDL), 0);
    EXPECT_STREQ(lvsubfetch_host(LVSF_P_SUBDL), "http://127.0.0.1:1") << "base URLs survive";
}

TEST_F(Outcomes, NoteHttpWithoutSlotSetsOnlyTheLastCode)
{
    // 3 combines two provider bits and has no slot, so the code is stored only as the overall last
    // one. The loop confirms that neither of the two providers received it.
    lvsf_note_http(3, 418);
    EXPECT_EQ(lvsubfetch_last_http_code(), 418);
    for (unsigned p = 1; p <= 128; p <<= 1)
        EXPECT_EQ(lvsubfetch_provider_http_code(static_cast<int>(p)), 0);
}

TEST_F(Outcomes, LastErrorIsCutTo511Bytes)
{
    std::string long_text(700, 'x');
    // The first argument is a format, so outside text goes in through %s and its percent signs
    // stay literal.
    lvsf_set_err("%s", long_text.c_str());
    EXPECT_EQ(std::strlen(lvsubfetch_last_error()), 511u);
}

TEST_F(Outcomes, HttpFailMapsCodesAndQuotesTheBody)
{
    // 401, 403 and 406 mean restricted, and 404 means empty. The other codes tried here count as
    // down, including the redirect 302.
    struct {
        int64_t code;
        int status;
        int error;
    } cases[] = {{401, LVSF_ST_RESTRICTED, 9}, {403, LVSF_ST_RESTRICTED, 9}, {406, LVSF_ST_RESTRICTED, 9},
                 {404, LVSF_ST_EMPTY, 5},      {500, LVSF_ST_DOWN, 2},       {302, LVSF_ST_DOWN, 2}};
    for (const auto &c : cases) {
        EXPECT_EQ(lvsf_http_fail(LVSF_P_SUBDL, "subdl", c.code, "line1\r\nline2"), c.error);
        EXPECT_EQ(lvsubfetch_provider_status(LVSF_P_SUBDL), c.status);
        // Carriage return and line feed each become a space, hence the two spaces, and the message
        // stays on one line.
        EXPECT_EQ(std::string(lvsubfetch_last_error()),
                  "subdl: HTTP " + std::to_string(c.code) + ": line1  line2");
    }
    // An empty body drops the colon as well.
    lvsf_http_fail(LVSF_P_SUBDL, "subdl", 500, "");
    EXPECT_STREQ(lvsubfetch_last_error(), "subdl: HTTP 500");
    std::string body(300, 'b');
    lvsf_http_fail(LVSF_P_SUBDL, "subdl", 500, body.c_str());
    // Only the first 159 bytes of the body are quoted.
    EXPECT_EQ(std::string(lvsubfetch_last_error()), "subdl: HTTP 500: " + std::string(159, 'b'));
}

TEST_F(Outcomes, CombineOutcomes)
{
    // Both queried providers answered empty.
    lvsf_set_status(LVSF_P_SHOOTER, LVSF_ST_EMPTY);
    lvsf_set_status(LVSF_P_OSDB, LVSF_ST_EMPTY);
    // The mask 3 is shooter and osdb together. With both empty the result is 5 even for a folded
    // code of 0, and the general message is set because none was there.
    EXPECT_EQ(lvsf_combine(0, 3), 5);
    EXPECT_STREQ(lvsubfetch_last_error(), "no subtitles found");
    lvsf_set_err("shooter: earlier message");
    // An existing message is kept, while the folded code 2 still gives way to 5.
    EXPECT_EQ(lvsf_combine(2, 3), 5);
    EXPECT_STREQ(lvsubfetch_last_error(), "shooter: earlier message");
    // One was down: the folded code, or 5 for 0.
    lvsf_set_status(LVSF_P_OSDB, LVSF_ST_DOWN);
    // With one provider down, the folded code passes through.
    EXPECT_EQ(lvsf_combine(1, 3), 1);
    EXPECT_EQ(lvsf_combine(0, 3), 5);
    // A mask without provider bits counts as all empty.
    lvsf_clear_err();
    EXPECT_EQ(lvsf_combine(2, 256), 5);
    EXPECT_STREQ(lvsubfetch_last_error(), "no subtitles found");
    // Anything found wins.
    fill_complete(lvsf_add_result(1));
    // One record in the table is enough for 0, although osdb is still marked down and the folded
    // code is 2.
    EXPECT_EQ(lvsf_combine(2, 3), 0);
}

} // namespace
