// The call in progress and its cancel: a cancel reaches only the call it
// found running, nested scopes belong to the outer call, and the transport's
// deadline counts as passed while the call is cancelled.
#include <gtest/gtest.h>

#include <cstdint>

#include "transport/lvsf_cancel.h"
#include "transport/lvsf_http.h"

namespace {

TEST(CancelState, ReachesOnlyTheCallItFoundRunning)
{
    EXPECT_EQ(lvsf_cancel(), 0);
    EXPECT_EQ(lvsf_cancelled(), 0);
    {
        lvsf_call_scope call;
        EXPECT_EQ(lvsf_cancelled(), 0) << "a cancel between calls reached this one";
        EXPECT_EQ(lvsf_deadline_left(), -1);
        EXPECT_EQ(lvsf_cancel(), 1);
        EXPECT_EQ(lvsf_cancel(), 1);
        EXPECT_EQ(lvsf_cancelled(), 1);
        EXPECT_EQ(lvsf_deadline_left(), 0);
    }
    EXPECT_EQ(lvsf_cancelled(), 0);
    EXPECT_EQ(lvsf_cancel(), 0);
    lvsf_call_scope next;
    EXPECT_EQ(lvsf_cancelled(), 0);
    EXPECT_EQ(lvsf_deadline_left(), -1);
}

TEST(CancelState, ACancelOvertakenByTheCallsEndNeverReachesTheNext)
{
    uint64_t seen = 0;
    {
        lvsf_call_scope call;
        seen = lvsf_call_seen();
    }
    // The call ended and the next began between the cancel's read and its attempt.
    lvsf_call_scope next;
    EXPECT_EQ(lvsf_cancel_seen(seen), 0);
    EXPECT_EQ(lvsf_cancelled(), 0);
    EXPECT_EQ(lvsf_cancel(), 1);
    EXPECT_EQ(lvsf_cancelled(), 1);
}

TEST(CancelState, NestedScopesBelongToTheOuterCall)
{
    lvsf_call_scope outer;
    EXPECT_EQ(lvsf_cancel(), 1);
    {
        // An export run by another (a share's download): still the same call.
        lvsf_call_scope inner;
        EXPECT_EQ(lvsf_cancelled(), 1);
    }
    EXPECT_EQ(lvsf_cancelled(), 1);
    EXPECT_EQ(lvsf_cancel(), 1);
}

TEST(CancelState, DeadlineAndCancel)
{
    lvsf_call_scope call;
    lvsf_deadline_scope bound(60000);
    EXPECT_GT(lvsf_deadline_left(), 0);
    lvsf_cancel();
    EXPECT_EQ(lvsf_deadline_left(), 0);
}

} // namespace
