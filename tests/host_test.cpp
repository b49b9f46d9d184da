/* The stand-in host library itself: broker look-ups, the allocator's
 * bookkeeping, rendering at the build scale, and filtered voices. */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "ring_reference.h"

namespace {

// Exercises the host library that stands in for a real one, first piece by piece and then with the
// ring modulator module loaded. The broker tests register rows under made-up provider handles and
// look them up again; the allocator tests compare block counts, sizes and guard pages. The render
// tests play voices through a driver and check the integer build buffer as well as the converted
// output. The module tests attach the filter to a driver first and to its voices afterwards, then
// compare the result with direct calls and a separate reference. Broker registrations, allocator
// counters and the guard setting outlive a single call, so tests withdraw what they register and
// measure counts against a starting value.
constexpr uintptr_t TEST_PROVIDER = 0x99;
// A second handle shows that withdrawing one provider's interfaces leaves another's alone. The
// look-up table below uses 0x97 as its unknown provider, so neither constant may take that value.
constexpr uintptr_t OTHER_PROVIDER = 0x98;

// Only the address matters: it goes into a function row as an integer and must come back as the
// same pointer. The tests here never call it.
int32_t ZOT_CALL some_function(void)
{
    return 0;
}

// Searches the host's current error text for a fragment, so it belongs straight after the call
// whose failure is being checked, and the exact wording of the message stays free to change.
bool error_mentions(const char *text)
{
    return std::string(ZOT_error()).find(text) != std::string::npos;
}

TEST(HostBroker, LooksUpRowsAndNamesWhatIsMissing)
{
    // "Level" appears as both an attribute and a preference, while "Label" is an attribute only,
    // so a look-up has to match on kind as well as name. The negative token checks that the sign
    // survives.
    interface_entry rows[] = {
        {ZOT_ENTRY_FUNCTION, "run", reinterpret_cast<intptr_t>(&some_function), 0},
        {ZOT_ENTRY_ATTRIBUTE, "Level", 5, ZOT_VALUE_FLOAT},
        {ZOT_ENTRY_PREFERENCE, "Level", 5, ZOT_VALUE_FLOAT},
        {ZOT_ENTRY_ATTRIBUTE, "Label", -7, ZOT_VALUE_TEXT},
    };
    ASSERT_EQ(HOQ_register_interface(TEST_PROVIDER, "test interface", 4, rows), 1);
    /* The broker keeps its own copy of the rows. */
    rows[0].token = 0;
    // Changed after registration: the look-up of the attribute "Level" below must still give 5,
    // not 99.
    rows[1].token = 99;

    void *function = nullptr;
    EXPECT_EQ(ZOT_find_function(TEST_PROVIDER, "test interface", "run", &function), ZOT_OK);
    EXPECT_EQ(function, reinterpret_cast<void *>(&some_function));
    int32_t token = 0, subtype = 0;
    EXPECT_EQ(ZOT_find_value(TEST_PROVIDER, "test interface", "Level", ZOT_ENTRY_ATTRIBUTE, &token, &subtype), ZOT_OK);
    EXPECT_EQ(token, 5);
    EXPECT_EQ(subtype, ZOT_VALUE_FLOAT);
    EXPECT_EQ(ZOT_find_value(TEST_PROVIDER, "test interface", "Label", ZOT_ENTRY_ATTRIBUTE, &token, &subtype), ZOT_OK);
    EXPECT_EQ(token, -7);
    EXPECT_EQ(subtype, ZOT_VALUE_TEXT);

    // Each row is one failing look-up: what is asked for, the status expected, and a word the
    // error text must contain so that the message points at the part that was wrong.
    struct {
        const char *name;
        uintptr_t provider;
        const char *interface_name, *entry;
        int32_t kind;
        int32_t status;
        const char *mentioned;
    } cases[] = {
        {"unknown provider", 0x97, "test interface", "run", ZOT_ENTRY_FUNCTION, ZOT_ERR_NOT_FOUND, "provider"},
        {"unknown interface", TEST_PROVIDER, "no such interface", "run", ZOT_ENTRY_FUNCTION, ZOT_ERR_NOT_FOUND, "no such interface"},
        {"unknown function", TEST_PROVIDER, "test interface", "walk", ZOT_ENTRY_FUNCTION, ZOT_ERR_NOT_FOUND, "walk"},
        {"a value row is no function", TEST_PROVIDER, "test interface", "Level", ZOT_ENTRY_FUNCTION, ZOT_ERR_NOT_FOUND, "Level"},
        {"an attribute is no preference", TEST_PROVIDER, "test interface", "Label", ZOT_ENTRY_PREFERENCE, ZOT_ERR_NOT_FOUND, "Label"},
        {"unknown value", TEST_PROVIDER, "test interface", "Volume", ZOT_ENTRY_ATTRIBUTE, ZOT_ERR_NOT_FOUND, "Volume"},
        {"kind 0 is no value", TEST_PROVIDER, "test interface", "Level", ZOT_ENTRY_FUNCTION + 100, ZOT_ERR_ARGUMENT, "kind"},
        {"no interface name", TEST_PROVIDER, nullptr, "run", ZOT_ENTRY_FUNCTION, ZOT_ERR_ARGUMENT, "name"},
        {"no entry name", TEST_PROVIDER, "test interface", nullptr, ZOT_ENTRY_ATTRIBUTE, ZOT_ERR_ARGUMENT, "name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The kind selects which look-up runs. Kind 0 has to reach ZOT_find_value, so its row
        // carries ZOT_ENTRY_FUNCTION + 100 as a marker, which is turned into 0 here just before
        // the call.
        const int32_t status =
            c.kind == ZOT_ENTRY_FUNCTION
                ? ZOT_find_function(c.provider, c.interface_name, c.entry, &function)
                : ZOT_find_value(c.provider, c.interface_name, c.entry,
                                 c.kind == ZOT_ENTRY_FUNCTION + 100 ? 0 : c.kind, &token, &subtype);
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(error_mentions(c.mentioned)) << ZOT_error();
    }
    // A null name withdraws everything this provider registered, so the next test can use the same
    // handle from a clean start.
    HOQ_unregister_interface(TEST_PROVIDER, nullptr, 0, nullptr);
}

TEST(HostBroker, UnregistrationWithdrawsByNameOrEverythingOfAProvider)
{
    const interface_entry row = {ZOT_ENTRY_ATTRIBUTE, "Level", 1, ZOT_VALUE_INT32};
    HOQ_register_interface(TEST_PROVIDER, "one", 1, &row);
    HOQ_register_interface(TEST_PROVIDER, "two", 1, &row);
    HOQ_register_interface(TEST_PROVIDER, "three", 1, &row);
    HOQ_register_interface(OTHER_PROVIDER, "one", 1, &row);

    // Withdrawal by name needs no rows, hence the count of 0 and the null pointer. Taking out the
    // middle one of three shows that its neighbours on both sides stay.
    HOQ_unregister_interface(TEST_PROVIDER, "two", 0, nullptr);
    // With a null buffer and room for 0 rows the call just reports how many rows are registered;
    // -1 means the interface is not there, which differs from an interface with no rows.
    EXPECT_EQ(ZOT_interface_rows(TEST_PROVIDER, "one", nullptr, 0), 1);
    EXPECT_EQ(ZOT_interface_rows(TEST_PROVIDER, "two", nullptr, 0), -1);
    EXPECT_EQ(ZOT_interface_rows(TEST_PROVIDER, "three", nullptr, 0), 1);

    HOQ_unregister_interface(TEST_PROVIDER, nullptr, 0, nullptr);
    EXPECT_EQ(ZOT_interface_rows(TEST_PROVIDER, "one", nullptr, 0), -1);
    EXPECT_EQ(ZOT_interface_rows(TEST_PROVIDER, "three", nullptr, 0), -1);
    EXPECT_EQ(ZOT_interface_rows(OTHER_PROVIDER, "one", nullptr, 0), 1) << "another provider keeps its own";
    HOQ_unregister_interface(OTHER_PROVIDER, nullptr, 0, nullptr);
    EXPECT_EQ(ZOT_interface_rows(OTHER_PROVIDER, "one", nullptr, 0), -1);
}

TEST(HostBroker, RefusedRegistrationStoresNothing)
{
    const interface_entry row = {ZOT_ENTRY_ATTRIBUTE, "Level", 1, ZOT_VALUE_INT32};
    // The refusal is used up by one registration: "one" gets 0 back and leaves nothing behind,
    // while "two" goes through normally.
    ZOT_broker_refuse_registrations(1);
    EXPECT_EQ(HOQ_register_interface(TEST_PROVIDER, "one", 1, &row), 0);
    EXPECT_EQ(HOQ_register_interface(TEST_PROVIDER, "two", 1, &row), 1) << "only the next one is refused";
    EXPECT_EQ(ZOT_interface_rows(TEST_PROVIDER, "one", nullptr, 0), -1);
    EXPECT_EQ(ZOT_interface_rows(TEST_PROVIDER, "two", nullptr, 0), 1);
    HOQ_unregister_interface(TEST_PROVIDER, nullptr, 0, nullptr);
}

TEST(HostAllocator, CountsSizesAndFailsOnRequest)
{
    // Earlier tests may have allocated already, so the live count and the allocation log index are
    // taken as a base and later checks are relative to them.
    const int32_t live = ZOT_mem_live_blocks();
    const int32_t first = ZOT_mem_allocation_count();
    void *a = PUV_mem_alloc_lock(40);
    // The argument counts the allocations to let through first: with 1, the 8-byte request
    // succeeds and the 16-byte request after it fails.
    ZOT_mem_fail_allocation(1);
    void *b = PUV_mem_alloc_lock(8);
    void *c = PUV_mem_alloc_lock(16);
    void *d = PUV_mem_alloc_lock(24);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr) << "the allocation one call from the request fails";
    ASSERT_NE(d, nullptr) << "and only that one";
    // Four requests were made and one was refused, so live blocks rise by 3 while the allocation
    // count below rises by 4.
    EXPECT_EQ(ZOT_mem_live_blocks(), live + 3);
    ASSERT_EQ(ZOT_mem_allocation_count(), first + 4);
    EXPECT_EQ(ZOT_mem_allocation_size(first), 40u);
    EXPECT_EQ(ZOT_mem_allocation_size(first + 1), 8u);
    EXPECT_EQ(ZOT_mem_allocation_size(first + 2), 16u) << "a refused allocation is logged too";
    EXPECT_EQ(ZOT_mem_allocation_size(first + 3), 24u);
    /* New blocks are not zero: a module that forgets to clear a record is caught. */
    const auto *bytes = static_cast<const unsigned char *>(a);
    // One nonzero byte among the 40 is enough. The block must be read before anything writes to
    // it, or the check would say nothing about its fresh contents.
    bool all_zero = true;
    for (int i = 0; i < 40; ++i)
        all_zero = all_zero && bytes[i] == 0;
    EXPECT_FALSE(all_zero);
    PUV_mem_free_lock(a);
    PUV_mem_free_lock(b);
    // Freeing null must leave the count alone: the three real blocks alone bring it back to its
    // starting value.
    PUV_mem_free_lock(nullptr);
    PUV_mem_free_lock(d);
    EXPECT_EQ(ZOT_mem_live_blocks(), live);
}

/* Guarded module blocks: the whole block may be written, a byte past its end
 * may not, nor one before a block that fills whole pages. */
TEST(HostAllocator, GuardedBlocksFaultPastTheirEnds)
{
    // Guarding is a setting of the whole allocator and stays on until it is switched off at the
    // end of the test. A result of 0 means it cannot be had here, and without it the writes below
    // would not reliably fault.
    if (ZOT_mem_guard_blocks(1) == 0)
        GTEST_SKIP() << "no guard pages on this system";
    const int32_t live = ZOT_mem_live_blocks();
    const struct {
        const char *name;
        uint32_t bytes;
        // With 4096-byte pages, 512000 bytes are exactly 125 pages, so the block both starts and
        // ends at a page boundary. A 48-byte block can only have one end at a boundary; it is the
        // far end that is tested, and the byte before it is left unchecked.
        bool guarded_before;
    } cases[] = {
        {"the scratch area's size, whole pages", 512000, true},
        {"a record", 48, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *block = static_cast<unsigned char *>(PUV_mem_alloc_lock(c.bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_NE(block[0], 0) << "a new block holds the fresh pattern";
        std::memset(block, 0, c.bytes);
        // The volatile qualifier keeps the compiler from dropping a store whose result is never
        // read. EXPECT_DEATH runs the store in a child process, so this process goes on and can
        // free the block.
        volatile unsigned char *const past_end = block + c.bytes;
        EXPECT_DEATH(*past_end = 1, "");
        if (c.guarded_before) {
            volatile unsigned char *const before = block - 1;
            EXPECT_DEATH(*before = 1, "");
        }
        PUV_mem_free_lock(block);
    }
    ZOT_mem_guard_blocks(0);
    EXPECT_EQ(ZOT_mem_live_blocks(), live);
}

TEST(HostRender, BuildScaleConversionAndClipping)
{
    const std::vector<int16_t> pcm_mono = {1000, -1000, 32767, -32768};
    // Floats reach the build scale by multiplying with 2^23: 0.5 becomes 4194304 and 0x1p-23
    // becomes 1, the smallest step. The values of 2.0 and -2.0 go beyond full scale to show that
    // the build buffer does not clip.
    const std::vector<float> float_mono = {0.5f, -0.25f, 1.0f, -1.0f, 2.0f, -2.0f, 0x1p-23f, 0.0f};
    const std::vector<int16_t> pcm_stereo = {100, -200, 300, -400};
    const std::vector<int16_t> pcm_pair = {1000, 3000};
    // The last value becomes -1 in the build buffer and must come out as 0 in 16 bits. An
    // arithmetic right shift by 8 would give -1 instead, so this case pins the rounding of small
    // negative values.
    const std::vector<float> float_stereo = {0.25f, -0.5f, 1.5f, -0x1p-23f};
    // build and pcm16 hold the expected output in the driver's channel layout, while format,
    // channels and frames describe the source. Averaging the stereo pair 1000 and 3000 gives 2000,
    // or 512000 after scaling by 256; at half volume 1000 gives 128000, which is 500 in 16 bits.
    struct {
        const char *name;
        int32_t driver_channels;
        const void *data;
        int32_t format, channels;
        int64_t frames;
        int32_t volume;
        std::vector<int32_t> build;
        std::vector<int16_t> pcm16;
    } cases[] = {
        {"16-bit mono is shifted by 8", 1, pcm_mono.data(), ZOT_PCM16, 1, 4, ZOT_VOLUME_UNITY,
         {256000, -256000, 8388352, -8388608}, {1000, -1000, 32767, -32768}},
        {"float mono at 2^23 full scale, clipped to 16 bits", 1, float_mono.data(), ZOT_FLOAT32, 1, 8,
         ZOT_VOLUME_UNITY, {4194304, -2097152, 8388608, -8388608, 16777216, -16777216, 1, 0},
         {16384, -8192, 32767, -32768, 32767, -32768, 0, 0}},
        {"16-bit stereo interleaved", 2, pcm_stereo.data(), ZOT_PCM16, 2, 2, ZOT_VOLUME_UNITY,
         {25600, -51200, 76800, -102400}, {100, -200, 300, -400}},
        {"float stereo interleaved", 2, float_stereo.data(), ZOT_FLOAT32, 2, 2, ZOT_VOLUME_UNITY,
         {2097152, -4194304, 12582912, -1}, {8192, -16384, 32767, 0}},
        {"mono source feeds both channels", 2, pcm_pair.data(), ZOT_PCM16, 1, 2, ZOT_VOLUME_UNITY,
         {256000, 256000, 768000, 768000}, {1000, 1000, 3000, 3000}},
        {"stereo source is averaged into mono", 1, pcm_pair.data(), ZOT_PCM16, 2, 1, ZOT_VOLUME_UNITY,
         {512000}, {2000}},
        {"half volume", 1, pcm_pair.data(), ZOT_PCM16, 1, 2, ZOT_VOLUME_UNITY / 2, {128000, 384000},
         {500, 1500}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The block of 16 frames is larger than any case needs; the longest has 8.
        zot_driver *driver = ZOT_open_driver(44100, c.driver_channels, 16);
        ASSERT_NE(driver, nullptr);
        zot_voice *voice = ZOT_open_voice(driver, c.data, c.format, c.channels, c.frames, c.volume);
        ASSERT_NE(voice, nullptr);
        const size_t count = c.build.size();
        // The frame count comes from the expected output, not the source: the mono source on a
        // stereo driver expects 4 values, which is 2 frames.
        const int32_t frames = static_cast<int32_t>(count) / c.driver_channels;
        std::vector<int16_t> out(count, 0);
        EXPECT_EQ(ZOT_render(driver, out.data(), ZOT_OUT_PCM16, frames), frames);
        EXPECT_EQ(std::vector<int32_t>(ZOT_build_buffer(driver), ZOT_build_buffer(driver) + count), c.build);
        EXPECT_EQ(out, c.pcm16);
        EXPECT_EQ(ZOT_voice_remaining(voice), 0);

        /* The same block as float (1.0 is full scale, unclipped) and as
         * 24 bits left-justified in 32 (clipped). */
        std::vector<float> as_float(count, 0.0f);
        std::vector<int32_t> as_24(count, 0);
        // The first render used the voice up, so its source is set again before each further
        // render; otherwise there would be only silence to compare.
        ZOT_voice_set_source(voice, c.data, c.frames);
        ZOT_render(driver, as_float.data(), ZOT_OUT_FLOAT32, frames);
        ZOT_voice_set_source(voice, c.data, c.frames);
        ZOT_render(driver, as_24.data(), ZOT_OUT_PCM24_IN_32, frames);
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            // Exact equality holds because these build values fit a float's 24-bit significand and
            // dividing by a power of two loses nothing. For example, 16777216 gives exactly 2.0.
            EXPECT_EQ(as_float[i], static_cast<float>(c.build[i] / 8388608.0));
            // Clipping to the 24-bit range comes before the multiplication, which would otherwise
            // overflow 32 bits. For 16777216 the held value is 8388607, and times 256 that is
            // 2147483392.
            const int32_t held = std::min(std::max(c.build[i], -8388608), 8388607);
            EXPECT_EQ(as_24[i], held * 256);
        }
        ZOT_close_driver(driver);
    }
}

TEST(HostRender, VoicesAddUpAndEndInSilence)
{
    const std::vector<int16_t> loud = {30000, 30000, -30000};
    const std::vector<int16_t> short_one = {1000};
    zot_driver *driver = ZOT_open_driver(48000, 1, 8);
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(ZOT_open_voice(driver, loud.data(), ZOT_PCM16, 1, 3, ZOT_VOLUME_UNITY), nullptr);
    ASSERT_NE(ZOT_open_voice(driver, loud.data(), ZOT_PCM16, 1, 3, ZOT_VOLUME_UNITY), nullptr);
    ASSERT_NE(ZOT_open_voice(driver, short_one.data(), ZOT_PCM16, 1, 1, ZOT_VOLUME_UNITY), nullptr);
    // Filled with 1 so that the zeros expected in the last two places prove that the render wrote
    // silence there.
    std::vector<int16_t> out(5, 1);
    EXPECT_EQ(ZOT_render(driver, out.data(), ZOT_OUT_PCM16, 5), 3) << "the longest voice played 3 frames";
    // The first frame is 2 * 30000 * 256 + 1000 * 256 = 15616000; the short voice has ended by the
    // second, leaving 15360000. The sum stays whole here and is clipped only on conversion, where
    // 61000 becomes 32767.
    EXPECT_EQ(std::vector<int32_t>(ZOT_build_buffer(driver), ZOT_build_buffer(driver) + 5),
              (std::vector<int32_t>{15616000, 15360000, -15360000, 0, 0}));
    EXPECT_EQ(out, (std::vector<int16_t>{32767, 32767, -32768, 0, 0}));
    std::vector<int16_t> after(2, 1);
    // With every voice used up the render reports 0 frames but still clears the output.
    EXPECT_EQ(ZOT_render(driver, after.data(), ZOT_OUT_PCM16, 2), 0);
    EXPECT_EQ(after, (std::vector<int16_t>{0, 0}));
    ZOT_close_driver(driver);
}

TEST(HostRender, RefusesBadArguments)
{
    zot_driver *driver = ZOT_open_driver(44100, 2, 4);
    ASSERT_NE(driver, nullptr);
    // Room for 8 stereo frames, so the request for 5 is refused because of the driver's block of 4
    // and not for lack of space.
    std::vector<int16_t> out(16, 0);
    EXPECT_EQ(ZOT_render(driver, out.data(), ZOT_OUT_PCM16, 5), -1) << "more than the driver's block";
    EXPECT_EQ(ZOT_render(driver, out.data(), 99, 2), -1);
    EXPECT_EQ(ZOT_render(driver, nullptr, ZOT_OUT_PCM16, 2), -1);
    EXPECT_EQ(ZOT_render(nullptr, out.data(), ZOT_OUT_PCM16, 2), -1);
    // Zero frames is a valid request that plays nothing, so the result is 0 and not the -1 of a
    // refusal.
    EXPECT_EQ(ZOT_render(driver, out.data(), ZOT_OUT_PCM16, 0), 0);
    ZOT_close_driver(driver);
    EXPECT_EQ(ZOT_open_driver(0, 2, 4), nullptr);
    EXPECT_EQ(ZOT_open_driver(44100, 3, 4), nullptr);
    EXPECT_EQ(ZOT_open_driver(44100, 2, 0), nullptr);
}

TEST(HostLoader, NamesTheFileItCannotLoad)
{
    EXPECT_EQ(ZOT_load_module("/nonexistent/libnothing.so"), nullptr);
    EXPECT_TRUE(error_mentions("/nonexistent/libnothing.so")) << ZOT_error();
    EXPECT_EQ(ZOT_load_module(nullptr), nullptr);
}

using HostModuleTest = ModuleTest;

TEST_F(HostModuleTest, RefusesASecondLoadOfALoadedModule)
{
    // The fixture has already loaded this module. The second attempt must fail without registering
    // its tables again or withdrawing those in use, which the row count below confirms.
    EXPECT_EQ(ZOT_load_module(RINGMOD_MODULE_PATH), nullptr);
    EXPECT_TRUE(error_mentions("already loaded")) << ZOT_error();
    EXPECT_EQ(ZOT_interface_rows(provider, ZOT_FILTER_INTERFACE, nullptr, 0), 11) << "the first load is intact";
}

/* Source frames for the filtered renders: a 16-bit saw per channel. */
std::vector<int16_t> saw(size_t frames, int32_t channels)
{
    std::vector<int16_t> data(frames * static_cast<size_t>(channels));
    // The step of 977 wraps at 65536, so values climb from -32768 through -31791 up to 32691 at
    // index 67 and then drop to -31868. The index runs over interleaved samples, so in stereo the
    // two channels of a frame carry different values and a swap would show.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<int16_t>(static_cast<int32_t>((i * 977) % 65536) - 32768);
    return data;
}

TEST_F(HostModuleTest, FilteredRenderEqualsTheHandDrivenProcessCall)
{
    // The first case needs 70000 * 2 * 4 = 560000 bytes at the build scale, more than a scratch
    // area of 512000, so it covers the join between pieces. The others vary the mode, the mix and
    // the channel count.
    struct {
        const char *name;
        int32_t channels;
        int32_t frames;
        float freq, mode, mix;
    } cases[] = {
        {"stereo, more than one scratch area", 2, 70000, 440.0f, 1.0f, 0.7f},
        {"stereo, sine on both channels", 2, 1000, 1000.0f, 0.0f, 1.0f},
        {"mono", 1, 3000, 3.0f, 1.0f, 0.5f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> source = saw(static_cast<size_t>(c.frames), c.channels);
        const size_t count = source.size();

        zot_driver *filtered = ZOT_open_driver(44100, c.channels, c.frames);
        ASSERT_NE(filtered, nullptr);
        // The filter goes on the driver before it goes on a voice; the voice's preferences can
        // only be set after that.
        ASSERT_EQ(ZOT_driver_use_filter(filtered, module), ZOT_OK) << ZOT_error();
        zot_voice *voice = ZOT_open_voice(filtered, source.data(), ZOT_PCM16, c.channels, c.frames, ZOT_VOLUME_UNITY);
        ASSERT_NE(voice, nullptr);
        ASSERT_EQ(ZOT_voice_use_filter(voice), ZOT_OK) << ZOT_error();
        float stored = 0.0f;
        ASSERT_EQ(ZOT_voice_set_preference(voice, "Ring Mod Freq", c.freq, &stored), ZOT_OK);
        EXPECT_EQ(stored, c.freq);
        ZOT_voice_set_preference(voice, "Ring Mod Mode", c.mode, nullptr);
        ZOT_voice_set_preference(voice, "Ring Mod Mix", c.mix, nullptr);
        std::vector<int16_t> out(count, 0);
        EXPECT_EQ(ZOT_render(filtered, out.data(), ZOT_OUT_PCM16, c.frames), c.frames);
        // Copied at the build scale, where differences too small to survive the conversion to 16
        // bits still show.
        const std::vector<int32_t> rendered(ZOT_build_buffer(filtered), ZOT_build_buffer(filtered) + count);

        /* The same voice driven by hand through the filter's entries. */
        zot_driver *plain = ZOT_open_driver(44100, c.channels, c.frames);
        ASSERT_NE(plain, nullptr);
        // The twin has the same source and volume but no filter attached by the host. Its address
        // serves as the sample handle for both open_sample and process.
        zot_voice *twin = ZOT_open_voice(plain, source.data(), ZOT_PCM16, c.channels, c.frames, ZOT_VOLUME_UNITY);
        driver_state *driver = fn.open_driver(ZOT_driver_handle(plain), 0, 0);
        ASSERT_NE(driver, nullptr);
        sample_state *sample = fn.open_sample(driver, reinterpret_cast<uintptr_t>(twin));
        ASSERT_NE(sample, nullptr);
        // Here preferences are set by token, 0 for frequency, 1 for mode and 2 for mix, and passed
        // by pointer; the host side above set the same three by name.
        fn.set_preference(sample, 0, &c.freq);
        fn.set_preference(sample, 1, &c.mode);
        fn.set_preference(sample, 2, &c.mix);
        std::vector<int32_t> by_hand(count, 0);
        int32_t *cursor = by_hand.data();
        int32_t *const end = by_hand.data() + count;
        // Each call moves the cursor on by what it wrote and may stop short of the end. The limit
        // of 10 calls turns a cursor that does not advance into a failed check below instead of an
        // endless loop.
        for (int calls = 0; cursor < end && calls < 10; ++calls)
            EXPECT_EQ(fn.process(sample, reinterpret_cast<intptr_t>(twin), 0, 0, &cursor, end, 0, 0, 0, 0, 0, 0,
                                 ZOT_mixer_ops(), c.channels == 2 ? 1u : 0u),
                      0);
        EXPECT_EQ(cursor, end);
        EXPECT_EQ(rendered, by_hand);

        /* And both follow the reference on the source at the build scale. */
        std::vector<int32_t> scaled(count);
        // The same factor of 256 that the host applies to 16-bit sources at unity volume, so the
        // reference starts from identical input.
        for (size_t i = 0; i < count; ++i)
            scaled[i] = source[i] * 256;
        reference_voice ref;
        ref.freq = c.freq;
        ref.mode = c.mode;
        ref.mix = c.mix;
        std::vector<int32_t> expected(count, 0);
        reference_block(ref, scaled, expected, c.channels == 2);
        EXPECT_EQ(rendered, expected);

        // Closed from the inside out: the sample before the filter's driver state, and that before
        // the host driver whose handle it was opened with.
        fn.close_sample(sample);
        fn.close_driver(driver);
        ZOT_close_driver(plain);
        ZOT_close_driver(filtered);
    }
}

TEST_F(HostModuleTest, ClosingEverythingLeavesNoLiveBlocks)
{
    const std::vector<int16_t> source = saw(64, 2);
    zot_driver *one = ZOT_open_driver(44100, 2, 64);
    zot_driver *two = ZOT_open_driver(22050, 1, 64);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(ZOT_driver_use_filter(one, module), ZOT_OK) << ZOT_error();
    ASSERT_EQ(ZOT_driver_use_filter(two, module), ZOT_OK) << ZOT_error();
    for (zot_driver *driver : {one, two})
        for (int i = 0; i < 3; ++i) {
            zot_voice *voice = ZOT_open_voice(driver, source.data(), ZOT_PCM16, 2, 32, ZOT_VOLUME_UNITY);
            ASSERT_NE(voice, nullptr);
            // The middle voice of each driver stays unfiltered, so closing has to cope with a mix
            // of both kinds. That leaves two filtered voices per driver, the four in the count
            // below.
            if (i != 1) {
                ASSERT_EQ(ZOT_voice_use_filter(voice), ZOT_OK);
            }
        }
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before + 1 + 2 + 4) << "area, two drivers, four voices";
    std::vector<float> out(128);
    // 64 frames are asked for but each source has 32, so 32 are reported. The second driver is
    // mono at another rate and is fed the same stereo source.
    EXPECT_EQ(ZOT_render(one, out.data(), ZOT_OUT_FLOAT32, 64), 32);
    EXPECT_EQ(ZOT_render(two, out.data(), ZOT_OUT_FLOAT32, 64), 32);
    ZOT_close_driver(one);
    // A result of 0 means the driver works but its voices have finished; a refusal would be -1.
    EXPECT_EQ(ZOT_render(two, out.data(), ZOT_OUT_FLOAT32, 64), 0) << "the other driver still renders";
    ZOT_close_driver(two);
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before);
    EXPECT_EQ(fn.shutdown(), 8) << "every start-up of the host was matched";
}

TEST_F(HostModuleTest, ReportsTheFiltersRefusal)
{
    zot_driver *driver = ZOT_open_driver(44100, 2, 16);
    ASSERT_NE(driver, nullptr);
    // With 0 the very next allocation fails, which is one made while the filter is being attached.
    // The failure is used up by that attempt, so the retry on the same driver can succeed.
    ZOT_mem_fail_allocation(0);
    EXPECT_EQ(ZOT_driver_use_filter(driver, module), ZOT_ERR_FILTER);
    EXPECT_TRUE(error_mentions("Out of memory")) << ZOT_error();
    EXPECT_EQ(fn.shutdown(), 8) << "the host shut the provider down again";
    ASSERT_EQ(ZOT_driver_use_filter(driver, module), ZOT_OK) << ZOT_error();

    const std::vector<int16_t> source = saw(4, 2);
    zot_voice *voice = ZOT_open_voice(driver, source.data(), ZOT_PCM16, 2, 4, ZOT_VOLUME_UNITY);
    ASSERT_NE(voice, nullptr);
    // Preferences belong to the filter's sample, which does not exist until ZOT_voice_use_filter
    // has succeeded, so the call is refused even though the name is a real one.
    EXPECT_EQ(ZOT_voice_set_preference(voice, "Ring Mod Mix", 0.5f, nullptr), ZOT_ERR_ARGUMENT)
        << "the voice is not filtered yet";
    ZOT_mem_fail_allocation(0);
    EXPECT_EQ(ZOT_voice_use_filter(voice), ZOT_ERR_FILTER);
    EXPECT_TRUE(error_mentions("Out of memory")) << ZOT_error();
    ASSERT_EQ(ZOT_voice_use_filter(voice), ZOT_OK);
    float stored = 0.0f;
    EXPECT_EQ(ZOT_voice_set_preference(voice, "Ring Mod Mix", 1.5f, &stored), ZOT_OK);
    // A mix above the range is not an error: 1.5 is held at 1.0, and the stored value tells the
    // caller what was actually kept.
    EXPECT_EQ(stored, 1.0f);
    EXPECT_EQ(ZOT_voice_set_preference(voice, "Ring Mod Volume", 1.0f, nullptr), ZOT_ERR_NOT_FOUND);
    EXPECT_TRUE(error_mentions("Ring Mod Volume")) << ZOT_error();
    float value = 0.0f;
    EXPECT_EQ(ZOT_voice_attribute(voice, "Ring Mod Freq", &value), ZOT_OK);
    // This test never sets the frequency, so 2.0 is the value a newly opened sample starts with.
    EXPECT_EQ(value, 2.0f);
    ZOT_close_driver(driver);
}

}  // namespace
