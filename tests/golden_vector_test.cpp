/* Every build reproduces the golden vector exactly: the stored preferences
 * and every build-buffer value that the 64-bit Linux build recorded. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "golden_vector.h"
#include "module_fixture.h"

namespace {

/* On Windows the file lies beside the test program (the build copies it
 * there); elsewhere it is read from the sources. */
std::string golden_path()
{
#if defined(_WIN32)
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, length);
    return path.substr(0, path.find_last_of("\\/") + 1) + RINGMOD_GOLDEN_VECTOR;
#else
    return RINGMOD_GOLDEN_VECTOR;
#endif
}

class GoldenVectorTest : public ModuleTest {};

TEST_F(GoldenVectorTest, EveryVoiceReproducesTheRecordedResults)
{
    std::vector<golden_voice> voices;
    std::string error;
    ASSERT_TRUE(golden_read(golden_path(), &voices, &error)) << error;

    for (const golden_voice &recorded : voices) {
        SCOPED_TRACE("voice " + recorded.name);
        golden_voice replayed = recorded;
        ASSERT_TRUE(golden_replay(fn, &replayed, &error)) << error;
        for (size_t s = 0; s < recorded.steps.size(); ++s) {
            const golden_step &want = recorded.steps[s];
            const golden_step &got = replayed.steps[s];
            SCOPED_TRACE("step " + std::to_string(s + 1));
            if (want.kind == GOLDEN_SET) {
                EXPECT_EQ(got.stored_bits, want.stored_bits) << "token " << want.token;
            }
            if (want.kind == GOLDEN_BLOCK) {
                EXPECT_EQ(got.out, want.out);
            }
        }
    }
    EXPECT_EQ(ZOT_mem_live_blocks(), live_before);
}

}  // namespace
