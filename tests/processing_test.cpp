/* Ring modulation of rendered blocks: carrier, blend, rounding, counters. */
#include <vector>

#include "module_fixture.h"

namespace {

/* What the scripted mix operation renders: these values, from the cursor on. */
struct script {
    std::vector<int32_t> values;
};

int32_t ZOT_CALL scripted_mix(intptr_t a1, intptr_t, intptr_t, int32_t **dest, int32_t *dest_end,
                              intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, uint32_t, int32_t)
{
    const auto *s = reinterpret_cast<const script *>(a1);
    for (int32_t v : s->values) {
        if (*dest >= dest_end)
            break;
        *(*dest)++ = v;
    }
    return 0;
}

const mixer_ops scripted_ops = {nullptr, scripted_mix};

class ProcessingTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        driver = ZOT_open_driver(44100, 2, 1024);
        state = fn.open_driver(ZOT_driver_handle(driver), 0, 0);
        sample = fn.open_sample(state, 7);
    }
    void TearDown() override
    {
        fn.close_sample(sample);
        fn.close_driver(state);
        ZOT_close_driver(driver);
        ModuleTest::TearDown();
    }
    void set(int32_t token, float value) { fn.set_preference(sample, token, &value); }

    /* Processes one block of `rendered` into `dest`; returns values advanced. */
    ptrdiff_t process(const std::vector<int32_t> &rendered, std::vector<int32_t> &dest, bool stereo)
    {
        script s{rendered};
        int32_t *cursor = dest.data();
        fn.process(sample, reinterpret_cast<intptr_t>(&s), 0, 0, &cursor, dest.data() + dest.size(),
                   0, 0, 0, 0, 0, 0, &scripted_ops, stereo ? 1u : 0u);
        return cursor - dest.data();
    }

    zot_driver *driver = nullptr;
    driver_state *state = nullptr;
    sample_state *sample = nullptr;
};

TEST_F(ProcessingTest, TwoStereoFramesInBothModes)
{
    struct {
        const char *name;
        float mode;
        std::vector<int32_t> expected;
    } cases[] = {
        {"mode 1.0: second channel cosine", 1.0f, {510, 1021, 500172, -999960}},
        {"mode 0.0: both channels sine", 0.0f, {510, 520, 500172, -500102}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fn.close_sample(sample);
        sample = fn.open_sample(state, 7);
        set(1, c.mode);
        std::vector<int32_t> dest = {10, 20, 30, 40};
        EXPECT_EQ(process({1000, 1001, 1000000, -1000000}, dest, true), 4);
        EXPECT_EQ(dest, c.expected);
    }
}

}  // namespace
