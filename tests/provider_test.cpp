/* Provider services: the attributes, start-up and shut-down counting, the
 * last error message and the provider preference entry. */
#include <climits>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "scripted_mix.h"

namespace {

using ProviderTest = ModuleTest;

// Known tokens get fixed answers and any other token gets 0, with no error code to tell the two
// apart.
TEST_F(ProviderTest, Attributes)
{
    // The name comes back as an address in an integer result, so it has to be cast before it can
    // be read as text.
    const auto *name = reinterpret_cast<const char *>(fn.query_attribute(-100));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Ring Modulator Filter");
    // This compares addresses, not characters: a caller may keep the first pointer.
    EXPECT_EQ(reinterpret_cast<const char *>(fn.query_attribute(-100)), name) << "one constant text";
    EXPECT_EQ(fn.query_attribute(-101), 256);
    // The list takes the neighbours of the two valid tokens (-99 and -102), the tokens 0 to 2 that
    // belong to sample settings, and both ends of the int32_t range.
    for (int32_t token : {0, 1, -1, -99, -102, 2, 100, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(token);
        EXPECT_EQ(fn.query_attribute(token), 0);
    }
}

TEST_F(ProviderTest, ErrorIsEmptyAfterLoad)
{
    EXPECT_EQ(fn.error(), nullptr);
}

enum call { STARTUP, SHUTDOWN };

struct step {
    call what;
    int32_t result;
    // Null demands a null pointer from the module; an empty string would not satisfy it.
    const char *message;  /* what FLT_error returns afterwards; null for none */
};

// A refused startup returns 2 yet still raises the count. Three startups therefore return 0, 2, 2,
// the next three shutdowns return 0, and only the fourth returns 8. A successful shutdown leaves
// the message alone, which is why "Already started" is still expected after results of 0.
TEST_F(ProviderTest, StartupAndShutdownCounting)
{
    struct {
        const char *name;
        std::vector<step> steps;
    } cases[] = {
        {"shutdown before any startup",
         {{SHUTDOWN, 8, "Not initialized"}, {SHUTDOWN, 8, "Not initialized"}, {STARTUP, 0, nullptr},
          {SHUTDOWN, 0, nullptr}, {SHUTDOWN, 8, "Not initialized"}}},
        {"two startups need two shutdowns",
         {{STARTUP, 0, nullptr}, {STARTUP, 2, "Already started"}, {SHUTDOWN, 0, "Already started"},
          {SHUTDOWN, 0, "Already started"}, {SHUTDOWN, 8, "Not initialized"}}},
        {"a startup from zero empties the message",
         {{STARTUP, 0, nullptr}, {SHUTDOWN, 0, nullptr}, {STARTUP, 0, nullptr}, {SHUTDOWN, 0, nullptr}}},
        {"a refused startup still counts",
         {{STARTUP, 0, nullptr}, {STARTUP, 2, "Already started"}, {STARTUP, 2, "Already started"},
          {SHUTDOWN, 0, "Already started"}, {SHUTDOWN, 0, "Already started"},
          {SHUTDOWN, 0, "Already started"}, {SHUTDOWN, 8, "Not initialized"},
          {STARTUP, 0, nullptr}, {SHUTDOWN, 0, nullptr}}},
    };
    // All cases run against one loaded module. A case ending with the count above zero would make
    // the next case's first startup return 2. The message does carry over: the second case ends on
    // "Not initialized", and the third case's opening startup has to clear it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        /* every case leaves the count at zero */
        int index = 0;
        for (const step &s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++index));
            EXPECT_EQ(s.what == STARTUP ? fn.startup() : fn.shutdown(), s.result);
            const char *message = fn.error();
            if (s.message == nullptr)
                EXPECT_EQ(message, nullptr);
            else if (message == nullptr)
                ADD_FAILURE() << "expected \"" << s.message << "\", got none";
            else
                EXPECT_STREQ(message, s.message);
        }
    }
}

TEST_F(ProviderTest, ErrorTextIsOneBufferOfTheModule)
{
    // With the count at zero this call is refused, which is the quickest way to get a message.
    fn.shutdown();
    const char *first = fn.error();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(fn.error(), first) << "repeated calls return the same message";
    EXPECT_STREQ(first, "Not initialized");
    // The first startup clears the message and the second is refused and writes a new one, so both
    // are needed before the pointer is compared again.
    fn.startup();
    fn.startup();
    EXPECT_EQ(fn.error(), first);
    EXPECT_STREQ(first, "Already started") << "the text changes in place";
    // Two shutdowns balance the two startups, the refused one included.
    fn.shutdown();
    fn.shutdown();
}

TEST_F(ProviderTest, MessagesPersistThroughSuccessfulCalls)
{
    EXPECT_EQ(fn.startup(), 0);
    /* "Out of memory" from a refused voice record */
    zot_driver *host = ZOT_open_driver(44100, 2, 16);
    driver_state *driver = fn.open_driver(ZOT_driver_handle(host), 0, 0);
    ASSERT_NE(driver, nullptr);
    // The failure is armed only after the driver is open, so that it strikes the sample's
    // allocation. It is used up there: the driver and sample opened below must succeed.
    ZOT_mem_fail_allocation(0);
    EXPECT_EQ(fn.open_sample(driver, 1), nullptr);
    ASSERT_NE(fn.error(), nullptr);
    EXPECT_STREQ(fn.error(), "Out of memory");

    // From here to the shutdown each call is expected to leave "Out of memory" in place, including
    // successful opens of the same kind as the one that failed.
    driver_state *second = fn.open_driver(ZOT_driver_handle(host), 0, 0);
    ASSERT_NE(second, nullptr);
    sample_state *sample = fn.open_sample(driver, 1);
    ASSERT_NE(sample, nullptr);
    float mix = 0.25f;
    fn.set_preference(sample, 2, &mix);
    fn.attribute(sample, 2);
    mix_script s;
    s.values = {1, 2};
    std::vector<int32_t> dest(2, 0);
    run_block(fn.process, sample, s, dest, STEREO);
    fn.premix(driver);
    fn.postmix(driver);
    fn.query_attribute(-100);
    fn.set_provider_preference(0, nullptr);
    // Teardown runs from the inside out: the sample before its driver, and both drivers before the
    // host driver they were opened on.
    fn.close_sample(sample);
    fn.close_driver(second);
    fn.close_driver(driver);
    ZOT_close_driver(host);
    EXPECT_EQ(fn.shutdown(), 0);
    ASSERT_NE(fn.error(), nullptr);
    EXPECT_STREQ(fn.error(), "Out of memory");

    /* replaced by the next message, emptied only by a start from zero */
    EXPECT_EQ(fn.shutdown(), 8);
    EXPECT_STREQ(fn.error(), "Not initialized");
    EXPECT_EQ(fn.startup(), 0);
    EXPECT_EQ(fn.error(), nullptr);
    EXPECT_EQ(fn.shutdown(), 0);
}

TEST_F(ProviderTest, ProviderPreferenceIsAlwaysRefused)
{
    // A valid pointer in some rows shows that the refusal does not depend on the value being null.
    float value = 1.0f;
    struct {
        const char *name;
        int32_t token;
        const void *value;
    } cases[] = {
        {"token 0, null", 0, nullptr},
        {"a sample preference's token", 2, &value},
        {"the name attribute's token", -100, &value},
        {"token -1, null", -1, nullptr},
        {"largest token", INT32_MAX, &value},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fn.set_provider_preference(c.token, c.value), -1);
        EXPECT_EQ(fn.error(), nullptr) << "no message";
    }
    // A refusal must also have no side effects: the caller's float, the version attribute and the
    // startup count are all as before.
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(fn.query_attribute(-101), 256);
    EXPECT_EQ(fn.startup(), 0) << "the count was not touched";
    EXPECT_EQ(fn.shutdown(), 0);
}

}  // namespace
