/* The start-up count at its edges, on the provider services compiled into
 * the test: reaching them through the module would take 2^31 calls. */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "provider_services.h"

namespace {

enum call { STARTUP, SHUTDOWN };

// In the cases below, result 0 stands for a provider really started or a shut-down accepted, 2 for
// a start-up while already started, and 8 for a shut-down at zero.
struct step {
    call what;
    int32_t result;
    int32_t count_after;
};

TEST(StartupCount, SaturatesAtTheTopAndStopsAtZero)
{
    const struct {
        const char *name;
        int32_t count;
        std::vector<step> steps;
    } cases[] = {
        {"the last start-up below the top is counted",
         INT32_MAX - 1, {{STARTUP, 2, INT32_MAX}, {SHUTDOWN, 0, INT32_MAX - 1}}},
        {"start-ups at the top leave the count there",
         INT32_MAX, {{STARTUP, 2, INT32_MAX}, {STARTUP, 2, INT32_MAX}, {SHUTDOWN, 0, INT32_MAX - 1},
                     {STARTUP, 2, INT32_MAX}}},
        {"the last shut-down stops the provider, the next is refused",
         1, {{SHUTDOWN, 0, 0}, {SHUTDOWN, 8, 0}, {STARTUP, 0, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the provider's global count directly; the steps of a case then build on each other,
        // so their order matters.
        startup_count = c.count;
        int index = 0;
        for (const step &s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++index));
            EXPECT_EQ(s.what == STARTUP ? FLT_startup() : FLT_shutdown(), s.result);
            EXPECT_EQ(startup_count, s.count_after);
            // The text is read right after the call that set it. Steps with result 0 make no claim
            // about it.
            if (s.result == 2) {
                EXPECT_STREQ(FLT_error(), "Already started");
            }
            if (s.result == 8) {
                EXPECT_STREQ(FLT_error(), "Not initialized");
            }
        }
    }
    // The count outlives the test, so it goes back to the stopped state. The EXPECT checks do not
    // return early, so a failed step still reaches this line.
    startup_count = 0;
}

}  // namespace
