/* The host library under misuse: null, stale and foreign handles for every
 * function that takes one, source data missing for its frames, an unload
 * while drivers still use the module, and a process that exits with the
 * module still loaded. */
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "module_fixture.h"

namespace {

bool error_mentions(const std::string &text)
{
    return std::string(ZOT_error()).find(text) != std::string::npos;
}

const char *const MIX = "Ring Mod Mix";

/* A loaded module, a filtered driver with a filtered voice playing a short
 * source, and a driver with no filter yet. */
class HostMisuseTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        plain = ZOT_open_driver(44100, 1, 64);
        ASSERT_NE(plain, nullptr);
        open_filtered();
    }

    void open_filtered()
    {
        driver = ZOT_open_driver(44100, 2, 64);
        ASSERT_NE(driver, nullptr);
        ASSERT_EQ(ZOT_driver_use_filter(driver, module), ZOT_OK) << ZOT_error();
        voice = ZOT_open_voice(driver, source.data(), ZOT_PCM16, 2, 32, ZOT_VOLUME_UNITY);
        ASSERT_NE(voice, nullptr);
        ASSERT_EQ(ZOT_voice_use_filter(voice), ZOT_OK) << ZOT_error();
    }

    void TearDown() override
    {
        ZOT_close_driver(driver);
        ZOT_close_driver(plain);
        ModuleTest::TearDown();
    }

    /* The live driver and voice still render the whole source. */
    void expect_still_renders()
    {
        ASSERT_EQ(ZOT_voice_set_source(voice, source.data(), 32), ZOT_OK) << ZOT_error();
        std::vector<int16_t> out(64 * 2);
        EXPECT_EQ(ZOT_render(driver, out.data(), ZOT_OUT_PCM16, 64), 32) << ZOT_error();
    }

    std::vector<int16_t> source = std::vector<int16_t>(64, 1000);
    zot_driver *driver = nullptr;
    zot_driver *plain = nullptr;
    zot_voice *voice = nullptr;
};

/* What a bad handle is made of in each case. */
struct bad_handles {
    zot_module *module;
    zot_driver *driver;
    zot_voice *voice;
    uintptr_t driver_handle; /* as a filter passes it to PUV_digital_configuration */
    void *block;             /* as a module passes it to PUV_mem_free_lock */
};

/* One function given a bad handle of one kind: `call` returns whether it
 * refused (in the function's own way: a status, a null, 0 or -1). */
struct misuse_row {
    const char *function;
    const char *kind; /* what the error text names */
    bool null_does_nothing;
    std::function<bool(const bad_handles &)> refused;
};

TEST_F(HostMisuseTest, EveryFunctionRefusesNullStaleAndForeignHandles)
{
    /* Stale handles: a module unloaded (and the fixture's loaded again), a
     * driver closed, a voice closed by closing its driver, a block freed. */
    zot_module *stale_module = module;
    ASSERT_EQ(ZOT_unload_module(module), ZOT_ERR_BUSY) << "the filtered driver still uses it";
    ZOT_close_driver(driver);
    ASSERT_EQ(ZOT_unload_module(module), ZOT_OK) << ZOT_error();
    module = ZOT_load_module(RINGMOD_MODULE_PATH);
    ASSERT_NE(module, nullptr) << ZOT_error();
    provider = ZOT_module_provider(module);
    open_filtered();
    if (HasFatalFailure())
        return;

    zot_driver *stale_driver = ZOT_open_driver(8000, 1, 8);
    ASSERT_NE(stale_driver, nullptr);
    const uintptr_t stale_driver_handle = ZOT_driver_handle(stale_driver);
    zot_voice *stale_voice = ZOT_open_voice(stale_driver, nullptr, ZOT_PCM16, 1, 0, ZOT_VOLUME_UNITY);
    ASSERT_NE(stale_voice, nullptr);
    ZOT_close_driver(stale_driver);
    void *stale_block = PUV_mem_alloc_lock(16);
    PUV_mem_free_lock(stale_block);

    int32_t local = 0;
    void *const stranger = &local;
    const struct {
        const char *name;
        bad_handles handles;
    } kinds[] = {
        {"null", {nullptr, nullptr, nullptr, 0, nullptr}},
        {"stale", {stale_module, stale_driver, stale_voice, stale_driver_handle, stale_block}},
        {"an address of something else", {static_cast<zot_module *>(stranger), static_cast<zot_driver *>(stranger),
                                          static_cast<zot_voice *>(stranger), reinterpret_cast<uintptr_t>(stranger),
                                          stranger}},
        {"a handle of another kind", {reinterpret_cast<zot_module *>(driver), reinterpret_cast<zot_driver *>(voice),
                                      reinterpret_cast<zot_voice *>(driver), reinterpret_cast<uintptr_t>(voice),
                                      static_cast<void *>(voice)}},
    };

    float value = 0.0f;
    std::vector<int16_t> out(64 * 2, 7);
    const misuse_row rows[] = {
        {"ZOT_module_provider", "module", false,
         [&](const bad_handles &h) { return ZOT_module_provider(h.module) == 0; }},
        {"ZOT_unload_module", "module", true,
         [&](const bad_handles &h) { return ZOT_unload_module(h.module) == ZOT_ERR_ARGUMENT; }},
        {"ZOT_driver_use_filter", "module", false,
         [&](const bad_handles &h) { return ZOT_driver_use_filter(plain, h.module) == ZOT_ERR_ARGUMENT; }},
        {"ZOT_driver_handle", "driver", false,
         [&](const bad_handles &h) { return ZOT_driver_handle(h.driver) == 0; }},
        {"ZOT_driver_use_filter", "driver", false,
         [&](const bad_handles &h) { return ZOT_driver_use_filter(h.driver, module) == ZOT_ERR_ARGUMENT; }},
        {"ZOT_close_driver", "driver", true,
         [&](const bad_handles &h) { return ZOT_close_driver(h.driver) == ZOT_ERR_ARGUMENT; }},
        {"ZOT_open_voice", "driver", false,
         [&](const bad_handles &h) {
             return ZOT_open_voice(h.driver, source.data(), ZOT_PCM16, 1, 4, ZOT_VOLUME_UNITY) == nullptr;
         }},
        {"ZOT_render", "driver", false,
         [&](const bad_handles &h) { return ZOT_render(h.driver, out.data(), ZOT_OUT_PCM16, 4) == -1; }},
        {"ZOT_build_buffer", "driver", false,
         [&](const bad_handles &h) { return ZOT_build_buffer(h.driver) == nullptr; }},
        {"ZOT_voice_set_source", "voice", false,
         [&](const bad_handles &h) { return ZOT_voice_set_source(h.voice, source.data(), 4) == ZOT_ERR_ARGUMENT; }},
        {"ZOT_voice_remaining", "voice", false,
         [&](const bad_handles &h) { return ZOT_voice_remaining(h.voice) == -1; }},
        {"ZOT_voice_use_filter", "voice", false,
         [&](const bad_handles &h) { return ZOT_voice_use_filter(h.voice) == ZOT_ERR_ARGUMENT; }},
        {"ZOT_voice_set_preference", "voice", false,
         [&](const bad_handles &h) {
             return ZOT_voice_set_preference(h.voice, MIX, 0.25f, &value) == ZOT_ERR_ARGUMENT;
         }},
        {"ZOT_voice_attribute", "voice", false,
         [&](const bad_handles &h) { return ZOT_voice_attribute(h.voice, MIX, &value) == ZOT_ERR_ARGUMENT; }},
        {"ZOT_close_voice", "voice", true,
         [&](const bad_handles &h) { return ZOT_close_voice(h.voice) == ZOT_ERR_ARGUMENT; }},
        {"the mix operation", "voice", false,
         [&](const bad_handles &h) {
             std::vector<int32_t> dest(8, 5);
             int32_t *cursor = dest.data();
             const int32_t frames = ZOT_mixer_ops()->mix(reinterpret_cast<intptr_t>(h.voice), 0, 0, &cursor,
                                                         dest.data() + 8, 0, 0, 0, 0, 0, 1, 0);
             return frames == 0 && cursor == dest.data() && dest == std::vector<int32_t>(8, 5);
         }},
        {"PUV_mem_free_lock", "block", true,
         [&](const bad_handles &h) {
             const int32_t refused = ZOT_mem_refused_frees();
             PUV_mem_free_lock(h.block);
             return ZOT_mem_refused_frees() == refused + 1;
         }},
    };

    const int32_t live_blocks = ZOT_mem_live_blocks();
    for (const auto &kind : kinds) {
        for (const misuse_row &row : rows) {
            SCOPED_TRACE(std::string(row.function) + " given " + kind.name + " as its " + row.kind);
            const bool is_null = kind.handles.module == nullptr;
            if (is_null && row.null_does_nothing) {
                EXPECT_FALSE(row.refused(kind.handles)) << "a close of null does nothing";
                continue;
            }
            EXPECT_TRUE(row.refused(kind.handles)) << ZOT_error();
            if (std::string(row.kind) != "block") {
                EXPECT_TRUE(error_mentions(row.function)) << ZOT_error();
                EXPECT_TRUE(error_mentions(row.kind)) << ZOT_error();
            }
        }
        /* A filter passes a driver handle back to the host's configuration query. */
        int32_t rate = 12345;
        EXPECT_EQ(PUV_digital_configuration(kind.handles.driver_handle, &rate, nullptr, nullptr), -1) << kind.name;
        EXPECT_EQ(rate, 12345) << kind.name;
    }
    EXPECT_EQ(ZOT_mem_live_blocks(), live_blocks) << "no bad call freed or kept a block";
    EXPECT_EQ(out, std::vector<int16_t>(64 * 2, 7)) << "no bad render wrote output";
    expect_still_renders();
}

TEST_F(HostMisuseTest, SourceDataMissingForItsFramesIsRefused)
{
    const struct {
        const char *name;
        const void *data;
        int64_t frames;
        int32_t status;
    } cases[] = {
        {"null data with frames", nullptr, 64, ZOT_ERR_ARGUMENT},
        {"a negative frame count", source.data(), -1, ZOT_ERR_ARGUMENT},
        {"null data and no frames", nullptr, 0, ZOT_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZOT_open_voice(plain, c.data, ZOT_PCM16, 1, c.frames, ZOT_VOLUME_UNITY) != nullptr,
                  c.status == ZOT_OK);
        ASSERT_EQ(ZOT_voice_set_source(voice, source.data(), 32), ZOT_OK);
        EXPECT_EQ(ZOT_voice_set_source(voice, c.data, c.frames), c.status);
        /* A refused source leaves the old one in place. */
        EXPECT_EQ(ZOT_voice_remaining(voice), c.status == ZOT_OK ? 0 : 32);
        std::vector<int16_t> out(64 * 2);
        EXPECT_EQ(ZOT_render(driver, out.data(), ZOT_OUT_PCM16, 64), c.status == ZOT_OK ? 0 : 32);
    }
}

TEST_F(HostMisuseTest, UnloadWaitsUntilNoDriverUsesTheModule)
{
    zot_driver *second = ZOT_open_driver(22050, 1, 16);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(ZOT_driver_use_filter(second, module), ZOT_OK) << ZOT_error();

    EXPECT_EQ(ZOT_unload_module(module), ZOT_ERR_BUSY);
    EXPECT_TRUE(error_mentions("2 open drivers")) << ZOT_error();
    EXPECT_TRUE(error_mentions(RINGMOD_MODULE_PATH)) << ZOT_error();
    expect_still_renders();

    ZOT_close_driver(second);
    EXPECT_EQ(ZOT_unload_module(module), ZOT_ERR_BUSY);
    EXPECT_TRUE(error_mentions("1 open driver ")) << ZOT_error();
    expect_still_renders();

    ZOT_close_driver(driver);
    driver = nullptr;
    EXPECT_EQ(ZOT_unload_module(module), ZOT_OK) << ZOT_error();
    module = nullptr;
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before);
}

/* The child's program: loads the module, opens a filtered driver and voice
 * and renders when asked, then exits without closing or unloading anything.
 * Each failed step exits with its own code. */
[[noreturn]] void exit_with_module_loaded(bool open_driver)
{
    zot_module *module = ZOT_load_module(RINGMOD_MODULE_PATH);
    if (module == nullptr)
        std::_Exit(3);
    if (open_driver) {
        static const int16_t frames[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        zot_driver *driver = ZOT_open_driver(44100, 2, 4);
        if (driver == nullptr || ZOT_driver_use_filter(driver, module) != ZOT_OK)
            std::_Exit(4);
        zot_voice *voice = ZOT_open_voice(driver, frames, ZOT_PCM16, 2, 4, ZOT_VOLUME_UNITY);
        if (voice == nullptr || ZOT_voice_use_filter(voice) != ZOT_OK)
            std::_Exit(5);
        int16_t out[8];
        if (ZOT_render(driver, out, ZOT_OUT_PCM16, 4) != 4)
            std::_Exit(6);
    }
    std::exit(0);
}

/* A program may exit with a module still loaded, even with a filtered driver
 * and voice open: the module's unload code then runs during the exit and
 * still reaches the host's state. The child must exit cleanly, with nothing
 * on stderr (a sanitizer's report or the C library's abort would be there). */
TEST(HostExit, ExitingWithTheModuleLoadedIsClean)
{
    const struct {
        const char *name;
        bool open_driver;
    } cases[] = {
        {"nothing open", false},
        {"a filtered driver and voice open", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(exit_with_module_loaded(c.open_driver), ::testing::ExitedWithCode(0), "^$");
    }
}

}  // namespace
