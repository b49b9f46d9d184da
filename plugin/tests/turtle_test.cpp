/* The bundle's Turtle (written at build time from the control table) against
 * the LV2 schemas that lv2-dev ships, checked by sord_validate and
 * lv2_validate; a copy with a wrong value shows that the check catches one. */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host_programs.h"

namespace {

// Builds one line of paths: tr turns the newline after each path into a space, so the list also
// ends with a space.
std::string schema_files()
{
    return run_command("find /usr/lib/lv2/schemas.lv2 /usr/lib/lv2/core.lv2 /usr/lib/lv2/units.lv2 "
                       "/usr/lib/lv2/port-props.lv2 /usr/lib/lv2/atom.lv2 /usr/lib/lv2/time.lv2 "
                       "/usr/lib/lv2/urid.lv2 /usr/lib/lv2/ui.lv2 /usr/lib/lv2/options.lv2 -name '*.ttl' | sort | tr '\\n' ' '")
        .output;
}

// A file that can't be opened gives an empty string, not an error; the caller's search for the
// index line then fails.
std::string read_text(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The files follow the schema list with no separator of their own: the space that ends the list
// keeps its last path apart from the first file.
command_result validate(const std::string &files)
{
    return run_command(std::string(RINGMOD_SORD_VALIDATE) + " " + schema_files() + files);
}

TEST(BundleTurtle, PassesSordValidate)
{
    ASSERT_NE(schema_files().find("lv2core.ttl"), std::string::npos) << "LV2 schemas missing: install lv2-dev";
    const std::string bundle = RINGMOD_LV2_BUNDLE_PATH;
    const command_result result = validate(bundle + "manifest.ttl " + bundle + "ringmod.ttl");
    // The summary line has to be there, so a validator that never started or printed nothing fails
    // as well.
    EXPECT_NE(result.output.find("Found 0 errors"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("error:"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("warning"), std::string::npos) << result.output;
    EXPECT_EQ(result.status, 0) << result.output;
}

/* lv2_validate checks against the schemas of every LV2 vocabulary installed. */
TEST(BundleTurtle, PassesLv2Validate)
{
    const std::string bundle = RINGMOD_LV2_BUNDLE_PATH;
    const command_result result =
        run_command(std::string(RINGMOD_LV2_VALIDATE) + " " + bundle + "manifest.ttl " + bundle + "ringmod.ttl");
    EXPECT_NE(result.output.find("Found 0 errors"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("error:"), std::string::npos) << result.output;
    EXPECT_EQ(result.status, 0) << result.output;
}

TEST(BundleTurtle, SordValidateCatchesAWrongValue)
{
    std::string text = read_text(std::string(RINGMOD_LV2_BUNDLE_PATH) + "ringmod.ttl");
    const std::string index = "lv2:index 0 ;";
    const size_t at = text.find(index);
    // Without this stop, replace would be called with npos and throw std::out_of_range.
    ASSERT_NE(at, std::string::npos);
    // A quoted string is still well-formed Turtle, so the parser accepts it and the complaint has
    // to come from the schema's type for lv2:index.
    text.replace(at, index.size(), "lv2:index \"first\" ;");
    const std::string broken = std::string(RINGMOD_HOST_FILES) + "/broken.ttl";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the validator reads it.
    std::ofstream(broken) << text;
    const command_result result = validate(broken);
    EXPECT_EQ(result.output.find("Found 0 errors"), std::string::npos) << result.output;
    // Empty output would also lack the clean summary; asking for the word "error" rules that out.
    EXPECT_NE(result.output.find("error"), std::string::npos) << result.output;
}

}  // namespace
