/*
 * Tests ObservationToken, a shared handle whose cancellation function runs exactly once, whether
 * on an explicit cancel or when its last holder is released, and endObservation, which cancels and
 * drops the pointer.
 */
#include "foundation/ObservationToken.h"

#include <gtest/gtest.h>

using vexlin::ObservationToken;

TEST(ObservationToken, CancellationRunsOnceWhicheverComesFirst)
{
    int runs = 0;
    {
        auto token = ObservationToken::make([&] { ++runs; });
        token->cancel();
        // A second cancel does nothing; the count below stays at one.
        token->cancel();
        EXPECT_TRUE(token->isCancelled());
    }
    EXPECT_EQ(runs, 1);

    {
        auto token = ObservationToken::make([&] { ++runs; });
        auto second = token;
        token.reset();
        EXPECT_EQ(runs, 1) << "another holder keeps the observation alive";
    }
    EXPECT_EQ(runs, 2) << "releasing the last holder cancels";
}

TEST(ObservationToken, ACancellationThatReleasesItsOwnTokenRunsOnce)
{
    int runs = 0;
    vexlin::ObservationTokenPtr held;
    // The function releases the only holder of its own token while it runs, and must still run
    // just once.
    held = ObservationToken::make([&] {
        ++runs;
        held.reset();
    });
    held->cancel();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(held, nullptr);
}

TEST(ObservationToken, EndObservationCancelsAndDrops)
{
    int runs = 0;
    auto token = ObservationToken::make([&] { ++runs; });
    vexlin::endObservation(token);
    // On a pointer already null, endObservation does nothing.
    vexlin::endObservation(token);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(token, nullptr);
}
