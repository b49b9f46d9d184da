/* Filter drivers and the shared scratch area: allocation order, the area's
 * life across several drivers, refused allocations, the rate a driver gives
 * its voices, and the voice records opened on a driver. */
#include <vector>

#include "module_fixture.h"
#include "ring_reference.h"
#include "scripted_mix.h"

namespace {

/* The driver record holds at least its four 32-bit values. */
constexpr uint32_t SMALLEST_DRIVER_RECORD = 16;

class DriverTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        host = ZOT_open_driver(44100, 2, 16);
        ASSERT_NE(host, nullptr) << ZOT_error();
        handle = ZOT_driver_handle(host);
    }
    void TearDown() override
    {
        ZOT_close_driver(host);
        ModuleTest::TearDown();
    }

    /* One mono block on a fresh voice of `driver`: the values it adds match
     * the reference, and the mix met `nonzero` at entry (value indices). */
    void expect_block_works(driver_state *driver, std::vector<size_t> nonzero = {})
    {
        sample_state *sample = fn.open_sample(driver, 3);
        ASSERT_NE(sample, nullptr);
        mix_script s;
        s.values = {1000000, 1000000, 1000000};
        std::vector<int32_t> dest(3, 0);
        EXPECT_EQ(run_block(fn.process, sample, s, dest, MONO), 12);
        EXPECT_EQ(dest, (std::vector<int32_t>{500000, 500142, 500285}));
        EXPECT_EQ(s.nonzero_values(), nonzero);
        fn.close_sample(sample);
    }

    /* A block that renders `rendered` values and leaves `marker` at value
     * index `at`, past its cursor. */
    void dirty_block(driver_state *driver, size_t rendered, size_t at, int32_t marker)
    {
        sample_state *sample = fn.open_sample(driver, 3);
        ASSERT_NE(sample, nullptr);
        mix_script s;
        s.values.assign(rendered, 99);
        s.left_behind = {{at, marker}};
        std::vector<int32_t> dest(rendered, 0);
        run_block(fn.process, sample, s, dest, MONO);
        fn.close_sample(sample);
    }

    /* A fresh voice on `driver` clamps "Ring Mod Freq" to half of `rate`. */
    void expect_rate_bounds_freq(driver_state *driver, float rate)
    {
        sample_state *sample = fn.open_sample(driver, 3);
        ASSERT_NE(sample, nullptr);
        const float high = 1e9f;
        fn.set_preference(sample, 0, &high);
        EXPECT_EQ(static_cast<uint32_t>(fn.attribute(sample, 0)), bits_of(rate * 0.5f));
        fn.close_sample(sample);
    }

    zot_driver *host = nullptr;
    uintptr_t handle = 0;
};

TEST_F(DriverTest, FirstOpenAllocatesTheAreaBeforeTheRecord)
{
    const int32_t first = ZOT_mem_allocation_count();
    const int32_t queries = ZOT_configuration_query_count();
    driver_state *a = fn.open_driver(handle, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(ZOT_mem_allocation_count(), first + 2);
    EXPECT_EQ(ZOT_mem_allocation_size(first), 512000u);
    EXPECT_GE(ZOT_mem_allocation_size(first + 1), SMALLEST_DRIVER_RECORD);
    EXPECT_LT(ZOT_mem_allocation_size(first + 1), 512000u);
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before + 2);
    EXPECT_EQ(ZOT_configuration_query_count(), queries + 1);

    /* With an area in place only the record is allocated. */
    driver_state *b = fn.open_driver(handle, 0, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(ZOT_mem_allocation_count(), first + 3);
    EXPECT_EQ(ZOT_mem_allocation_size(first + 2), ZOT_mem_allocation_size(first + 1));
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before + 3);
    EXPECT_EQ(ZOT_configuration_query_count(), queries + 2);
    fn.close_driver(b);
    fn.close_driver(a);
}

TEST_F(DriverTest, NewAreaIsClearedWholeByTheFirstBlock)
{
    /* The host fills new blocks with a pattern, so a first block that met
     * anything but zeros would show it. */
    driver_state *a = fn.open_driver(handle, 0, 0);
    ASSERT_NE(a, nullptr);
    expect_block_works(a);
    fn.close_driver(a);
}

TEST_F(DriverTest, OpenWithAnAreaLeavesItsDirtyCount)
{
    driver_state *a = fn.open_driver(handle, 0, 0);
    ASSERT_NE(a, nullptr);
    dirty_block(a, 4, 10, 5);
    driver_state *b = fn.open_driver(handle, 0, 0);
    ASSERT_NE(b, nullptr);
    /* Had the open reset the count to the whole area, the value left behind
     * at 10 would have been cleared. */
    expect_block_works(a, {10});
    fn.close_driver(b);
    fn.close_driver(a);
}

TEST_F(DriverTest, CloseReleasesTheAreaAndReopenAllocatesAFreshOne)
{
    driver_state *a = fn.open_driver(handle, 0, 0);
    ASSERT_NE(a, nullptr);
    dirty_block(a, 2, 100, 5);
    EXPECT_EQ(fn.close_driver(a), 0);
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before) << "record and area released";

    const int32_t first = ZOT_mem_allocation_count();
    driver_state *b = fn.open_driver(handle, 0, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(ZOT_mem_allocation_count(), first + 2);
    EXPECT_EQ(ZOT_mem_allocation_size(first), 512000u);
    /* The last block left 8 dirty bytes; the new area's count is the whole. */
    expect_block_works(b);
    EXPECT_EQ(fn.close_driver(b), 0);
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before);
}

TEST_F(DriverTest, AreaLivesUntilTheLastDriverCloses)
{
    struct {
        const char *name;
        bool close_first_opened;
    } cases[] = {{"first opened closes first", true}, {"last opened closes first", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        driver_state *a = fn.open_driver(handle, 0, 0);
        driver_state *b = fn.open_driver(handle, 0, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        driver_state *closing = c.close_first_opened ? a : b;
        driver_state *staying = c.close_first_opened ? b : a;
        sample_state *sample = fn.open_sample(staying, 1);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(fn.close_driver(closing), 0);
        EXPECT_EQ(ZOT_mem_live_blocks(), live_before + 3) << "area, staying record, voice";

        /* The sanitizer build would catch a block processed into a released area. */
        mix_script s;
        s.values = {1000000, 1000000, 1000000};
        std::vector<int32_t> dest(3, 0);
        EXPECT_EQ(run_block(fn.process, sample, s, dest, MONO), 12);
        EXPECT_EQ(dest, (std::vector<int32_t>{500000, 500142, 500285}));
        EXPECT_TRUE(s.area_zero());

        fn.close_sample(sample);
        EXPECT_EQ(fn.close_driver(staying), 0);
        EXPECT_EQ(ZOT_mem_live_blocks(), live_before) << "the last close releases the area";
    }
}

TEST_F(DriverTest, RefusedAreaFailsTheOpenWithOutOfMemory)
{
    const int32_t first = ZOT_mem_allocation_count();
    ZOT_mem_fail_allocation(0);
    EXPECT_EQ(fn.open_driver(handle, 0, 0), nullptr);
    ASSERT_EQ(ZOT_mem_allocation_count(), first + 1) << "no record after a refused area";
    EXPECT_EQ(ZOT_mem_allocation_size(first), 512000u);
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before);
    ASSERT_NE(fn.error(), nullptr);
    EXPECT_STREQ(fn.error(), "Out of memory");

    /* The next open tries again. */
    driver_state *a = fn.open_driver(handle, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(ZOT_mem_allocation_count(), first + 3);
    EXPECT_EQ(ZOT_mem_allocation_size(first + 1), 512000u);
    expect_block_works(a);
    fn.close_driver(a);
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before);
}

TEST_F(DriverTest, RefusedRecordKeepsTheNewArea)
{
    ZOT_mem_fail_allocation(1);
    EXPECT_EQ(fn.open_driver(handle, 0, 0), nullptr);
    ASSERT_NE(fn.error(), nullptr);
    EXPECT_STREQ(fn.error(), "Out of memory");
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before + 1) << "the area stays";

    const int32_t first = ZOT_mem_allocation_count();
    driver_state *a = fn.open_driver(handle, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(ZOT_mem_allocation_count(), first + 1) << "only the record";
    EXPECT_NE(ZOT_mem_allocation_size(first), 512000u);
    EXPECT_STREQ(fn.error(), "Out of memory") << "a later success keeps the message";
    /* The kept area still counts as dirty throughout. */
    expect_block_works(a);
    fn.close_driver(a);
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before);
}

/* An area that no driver took is released when the module is unloaded, as
 * the host sees it: its filtered driver is refused, everything is closed and
 * the module unloaded, and no block is left. */
TEST_F(DriverTest, AreaNoDriverTookIsReleasedAtUnload)
{
    ZOT_close_driver(host);
    host = nullptr;
    zot_driver *refused = ZOT_open_driver(48000, 2, 32);
    ASSERT_NE(refused, nullptr);
    ZOT_mem_fail_allocation(1);
    EXPECT_EQ(ZOT_driver_use_filter(refused, module), ZOT_ERR_FILTER);
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before + 1) << "the fresh area stays for the next open";
    ASSERT_GE(ZOT_mem_allocation_count(), 2);
    EXPECT_EQ(ZOT_mem_allocation_size(ZOT_mem_allocation_count() - 2), 512000u);
    ZOT_close_driver(refused);
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before + 1) << "no driver of the filter was ever opened";

    ASSERT_EQ(ZOT_unload_module(module), ZOT_OK) << ZOT_error();
    module = nullptr;
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before);
    EXPECT_EQ(ZOT_mem_refused_frees(), 0);
}

/* What a driver keeps shows in its voices: the rate the host reports for
 * the driver it was opened for bounds "Ring Mod Freq" and sets the carrier's
 * step, whatever the host's two other open values hold. */
TEST_F(DriverTest, VoicesRunAtTheRateOfTheDriverItWasOpenedFor)
{
    struct {
        const char *name;
        int32_t rate;
        intptr_t value_2, value_3;
    } cases[] = {
        {"44,100 Hz, zeros", 44100, 0, 0},
        {"48,000 Hz, extremes", 48000, INTPTR_MAX, INTPTR_MIN},
        {"8,000 Hz, all bits", 8000, -1, 0x12345678},
        {"1 Hz", 1, 7, -7},
    };
    /* A second host driver at another rate: the filter driver must ask for
     * the one it was given. */
    zot_driver *other = ZOT_open_driver(96000, 1, 16);
    ASSERT_NE(other, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zot_driver *rated = ZOT_open_driver(c.rate, 1, 16);
        ASSERT_NE(rated, nullptr);
        driver_state *driver = fn.open_driver(ZOT_driver_handle(rated), c.value_2, c.value_3);
        ASSERT_NE(driver, nullptr);
        sample_state *sample = fn.open_sample(driver, 1);
        ASSERT_NE(sample, nullptr);
        const float high = 1e9f;
        fn.set_preference(sample, 0, &high);
        const float limit = static_cast<float>(c.rate) * 0.5f;
        EXPECT_EQ(static_cast<uint32_t>(fn.attribute(sample, 0)), bits_of(limit));

        /* A quarter of the rate (held to the limits at 1 Hz). */
        const float quarter = 0.25f * static_cast<float>(c.rate);
        fn.set_preference(sample, 0, &quarter);
        const float freq = float_of(static_cast<uint32_t>(fn.attribute(sample, 0)));
        mix_script s;
        s.values = {1000000, -1000000, 1000000, 1000000};
        std::vector<int32_t> dest(4, 0);
        run_block(fn.process, sample, s, dest, MONO);
        reference_voice ref;
        ref.rate = static_cast<float>(c.rate);
        ref.freq = freq;
        std::vector<int32_t> expected(4, 0);
        reference_block(ref, s.values, expected, false);
        EXPECT_EQ(dest, expected);

        fn.close_sample(sample);
        fn.close_driver(driver);
        ZOT_close_driver(rated);
    }
    ZOT_close_driver(other);
}

TEST_F(DriverTest, PremixAndPostmixChangeNothing)
{
    driver_state *a = fn.open_driver(handle, 5, 6);
    ASSERT_NE(a, nullptr);
    dirty_block(a, 3, 20, 8);
    const int32_t allocations = ZOT_mem_allocation_count();
    const int32_t live = ZOT_mem_live_blocks();
    const int32_t queries = ZOT_configuration_query_count();
    for (int i = 0; i < 3; ++i) {
        fn.premix(a);
        fn.postmix(a);
    }
    fn.premix(nullptr);
    fn.postmix(nullptr);
    EXPECT_EQ(ZOT_mem_allocation_count(), allocations);
    EXPECT_EQ(ZOT_mem_live_blocks(), live);
    EXPECT_EQ(ZOT_configuration_query_count(), queries);
    EXPECT_EQ(fn.error(), nullptr);
    /* The scratch bookkeeping is as the last block left it, and the driver
     * still gives its voices its rate. */
    expect_block_works(a, {20});
    expect_rate_bounds_freq(a, 44100.0f);
    fn.close_driver(a);
}

TEST_F(DriverTest, WorksWithoutStartupAndShutdownKeepsTheArea)
{
    driver_state *a = fn.open_driver(handle, 0, 0);
    ASSERT_NE(a, nullptr) << "no FLT_startup needed";
    expect_block_works(a);
    EXPECT_EQ(fn.startup(), 0);
    EXPECT_EQ(fn.shutdown(), 0);
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before + 2) << "the area and the record stay";
    dirty_block(a, 1, 30, 2);
    expect_block_works(a, {30});
    fn.close_driver(a);
}

TEST_F(DriverTest, NullArgumentsAreRefusedQuietly)
{
    driver_state *a = fn.open_driver(handle, 0, 0);
    ASSERT_NE(a, nullptr);
    const int32_t allocations = ZOT_mem_allocation_count();
    const int32_t live = ZOT_mem_live_blocks();
    EXPECT_EQ(fn.open_sample(nullptr, 1), nullptr);
    EXPECT_EQ(ZOT_mem_allocation_count(), allocations) << "nothing allocated";
    EXPECT_EQ(fn.close_driver(nullptr), 0);
    EXPECT_EQ(ZOT_mem_live_blocks(), live) << "nothing released";
    /* The area is still there, and the one open driver still releases it. */
    expect_block_works(a);
    fn.close_driver(a);
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before);
}

TEST_F(DriverTest, VoiceRecordsComeAndGoWithoutTouchingTheDriver)
{
    driver_state *a = fn.open_driver(handle, 1, 2);
    ASSERT_NE(a, nullptr);
    const int32_t live = ZOT_mem_live_blocks();

    sample_state *one = fn.open_sample(a, 10);
    sample_state *two = fn.open_sample(a, 11);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two);
    EXPECT_EQ(ZOT_mem_live_blocks(), live + 2);
    EXPECT_EQ(fn.close_sample(one), 0);
    EXPECT_EQ(ZOT_mem_live_blocks(), live + 1);
    EXPECT_EQ(fn.close_sample(two), 0);
    EXPECT_EQ(ZOT_mem_live_blocks(), live);
    expect_rate_bounds_freq(a, 44100.0f);
    expect_block_works(a);

    ZOT_mem_fail_allocation(0);
    EXPECT_EQ(fn.open_sample(a, 12), nullptr);
    ASSERT_NE(fn.error(), nullptr);
    EXPECT_STREQ(fn.error(), "Out of memory");
    EXPECT_EQ(ZOT_mem_live_blocks(), live);
    fn.close_driver(a);
}

}  // namespace
