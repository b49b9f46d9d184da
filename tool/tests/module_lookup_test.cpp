/* Where the tool finds the filter module: beside itself in the build tree,
 * in lib/ringmod of an installed tree, or where --module says, a bare name
 * meaning the current directory. */
#include <filesystem>

#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;

// Fixture that builds small program trees from copies of the tool, so that each test controls
// which files lie near it. Success is shown with --mix 0, which gives back the input byte for byte
// and needs no reference file.
class ModuleLookupTest : public ToolTest {
public:
    void SetUp() override
    {
        ToolTest::SetUp();
        make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3000, 16);
        const fs::path tool(RINGMOD_TOOL_PATH);
        // The build tree keeps the module next to the tool, so its path is derived from the
        // tool's.
        module_file = (tool.parent_path() / "libringmod.so").string();
    }

    /* Copies the tool and the host library into `bin_dir`, `lib_dir`. */
    void lay_out(const std::string &bin_dir, const std::string &lib_dir)
    {
        // create_directories() makes missing parents and accepts a directory that exists, so both
        // arguments may be the same. The module is not copied here: the caller adds it or leaves
        // it out.
        fs::create_directories(path(bin_dir));
        fs::create_directories(path(lib_dir));
        fs::copy_file(RINGMOD_TOOL_PATH, path(bin_dir + "/ringmod"));
        fs::copy_file(ZOT_HOST_LIBRARY_PATH, path(lib_dir + "/libzot32.so"));
    }

    std::string module_file;
};

TEST_F(ModuleLookupTest, InstalledLayoutFindsTheModuleInLibRingmod)
{
    lay_out("prefix/bin", "prefix/lib/ringmod");
    fs::copy_file(module_file, path("prefix/lib/ringmod/libringmod.so"));
    run_setup setup;
    setup.program = path("prefix/bin/ringmod");
    const run_result r = run({"--mix", "0", "in.wav", "out.wav"}, setup);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(read_bytes(path("out.wav")) == read_bytes(path("in.wav")));
}

TEST_F(ModuleLookupTest, NoModuleBesideTheToolIsAModuleError)
{
    // Everything but the module is in place, so the lookup is the only thing that can fail.
    lay_out("bin", "bin");
    run_setup setup;
    setup.program = path("bin/ringmod");
    const run_result r = run({"in.wav", "out.wav"}, setup);
    EXPECT_EQ(r.exit_code, 5);
    EXPECT_NE(r.err.find("The filter module libringmod.so is not beside the tool ('" + path("bin") +
                         "/libringmod.so')"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("out.wav")));
}

TEST_F(ModuleLookupTest, BareModuleNameIsTakenFromTheCurrentDirectory)
{
    // The new name differs from libringmod.so, so the default lookup cannot find this copy. It has
    // no slash, and dlopen() would search the library path for such a name, not the current
    // directory.
    fs::copy_file(module_file, path("my-filter.so"));
    const run_result r = run({"--module", "my-filter.so", "--mix", "0", "in.wav", "out.wav"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(read_bytes(path("out.wav")) == read_bytes(path("in.wav")));
}

}  // namespace
