/* The module DLL's version resource, read the way Windows programs read it:
 * fixed file and product version 3.0.0.0, and our product name. */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

/* The module's full path: it lies beside this test program. */
std::string module_path()
{
    char self[MAX_PATH];
    // A null module handle asks for the running program's own file, which makes the result
    // independent of the current directory.
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, length);
    // Keeps the folder with its separator. Without a separator, npos + 1 wraps to 0 and the prefix
    // is empty.
    return path.substr(0, path.find_last_of("\\/") + 1) + RINGMOD_MODULE_PATH;
}

// Returns an empty block when either call fails, so callers must check for that before querying
// it.
std::vector<char> version_block(const std::string &path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, block.data()))
        block.clear();
    return block;
}

TEST(VersionResource, FixedFileAndProductVersionAre3000)
{
    std::vector<char> block = version_block(module_path());
    ASSERT_FALSE(block.empty()) << "no version resource in " << module_path();
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The query sets fixed to an address inside block, so block has to outlive it.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
    // Checked before the fields are read, so that a shorter value is not read past its end.
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each half packs two 16-bit numbers, the more significant one on top: 0x00030000 is 3.0, and
    // the zero in LS adds .0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00030000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00030000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST(VersionResource, TextsNameTheProductAndVersion)
{
    std::vector<char> block = version_block(module_path());
    ASSERT_FALSE(block.empty());
    // In the keys, 0409 is US English and 04B0 is code page 1200, Unicode; the lookup needs the
    // resource's string table to carry the same pair.
    const struct {
        const char *key;
        const char *text;
    } cases[] = {
        {"\\StringFileInfo\\040904B0\\ProductName", "Ring Modulator Filter"},
        {"\\StringFileInfo\\040904B0\\ProductVersion", "3.0.0.0"},
        {"\\StringFileInfo\\040904B0\\FileVersion", "3.0.0.0"},
        {"\\StringFileInfo\\040904B0\\CompanyName", "ringmod developers"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        char *text = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), c.key, reinterpret_cast<void **>(&text), &length));
        EXPECT_STREQ(text, c.text);
    }
}

}  // namespace
