/* scripts/make-figures: the README's spectrograms are drawn again from the
 * built tool, and each is a whole, valid PNG of at least the plot's size.
 * The pixels are not compared: they depend on sox's version. */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "tool_fixture.h"

namespace {

using FiguresTest = ToolTest;

/* What the PNG file format promises of a file, checked chunk by chunk. */
struct png_check {
    bool valid = false;
    std::string fault; /* why it is not valid */
    uint32_t width = 0, height = 0;
};

/* CRC-32 as the PNG format defines it (ISO 3309, reflected 0xEDB88320). */
uint32_t crc32_of(const std::string &bytes, size_t from, size_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < from + count; ++i) {
        crc ^= static_cast<uint8_t>(bytes[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t big_endian(const std::string &bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

/* The signature, then chunks whose CRCs match: IHDR first with a known
 * colour type and bit depth, at least one IDAT (a palette before it when the
 * colour type needs one), IEND last and nothing after it. */
png_check check_png(const std::string &bytes)
{
    png_check result;
    const std::string signature = "\x89PNG\r\n\x1a\n";
    if (bytes.compare(0, signature.size(), signature) != 0) {
        result.fault = "no PNG signature";
        return result;
    }
    bool palette = false, data = false, end = false;
    int colour_type = -1;
    for (size_t at = signature.size(); !end;) {
        if (bytes.size() - at < 12) {
            result.fault = "the file ends inside a chunk, before IEND";
            return result;
        }
        const uint32_t length = big_endian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (length > bytes.size() - at - 12) {
            result.fault = "chunk " + type + " runs past the end of the file";
            return result;
        }
        if (crc32_of(bytes, at + 4, 4 + length) != big_endian(bytes, at + 8 + length)) {
            result.fault = "chunk " + type + " has a wrong CRC";
            return result;
        }
        const bool first = at == signature.size();
        if (first != (type == "IHDR")) {
            result.fault = "IHDR is not the first chunk";
            return result;
        }
        if (type == "IHDR") {
            if (length != 13) {
                result.fault = "IHDR is not 13 bytes";
                return result;
            }
            result.width = big_endian(bytes, at + 8);
            result.height = big_endian(bytes, at + 12);
            const int depth = uint8_t(bytes[at + 16]);
            colour_type = uint8_t(bytes[at + 17]);
            const bool known = (colour_type == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 ||
                                                     depth == 16)) ||
                               (colour_type == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                               ((colour_type == 2 || colour_type == 4 || colour_type == 6) &&
                                (depth == 8 || depth == 16));
            if (!known || result.width == 0 || result.height == 0) {
                result.fault = "IHDR holds no valid image size, colour type and depth";
                return result;
            }
        } else if (type == "PLTE") {
            palette = length > 0 && length % 3 == 0;
        } else if (type == "IDAT") {
            if (colour_type == 3 && !palette) {
                result.fault = "image data before the palette";
                return result;
            }
            data = true;
        } else if (type == "IEND") {
            end = true;
        }
        at += 12 + length;
        if (end && at != bytes.size()) {
            result.fault = "bytes after IEND";
            return result;
        }
    }
    if (!data) {
        result.fault = "no image data";
        return result;
    }
    result.valid = true;
    return result;
}

/* Runs the script with RINGMOD set to `tool`, drawing into `out`. A cross
 * build's tool, where there is one, is named through a small script that
 * starts it in the emulator, as the script runs it as a command of its own. */
run_result make_figures(const std::string &dir, const std::string &tool, const std::string &out)
{
    std::string command = tool;
    if (*RINGMOD_TOOL_LAUNCHER != '\0' && access(tool.c_str(), X_OK) == 0) {
        command = dir + "/ringmod-in-emulator";
        std::ofstream(command) << "#!/bin/sh\nexec " RINGMOD_TOOL_LAUNCHER " '" << tool << "' \"$@\"\n";
        chmod(command.c_str(), 0755);
    }
    setenv("RINGMOD", command.c_str(), 1);
    run_setup setup;
    setup.program = "/bin/bash";
    const run_result result = run_tool(dir, {MAKE_FIGURES_PATH, out}, setup);
    unsetenv("RINGMOD");
    return result;
}

TEST_F(FiguresTest, DrawsBothSpectrogramsAsValidPictures)
{
    const run_result made = make_figures(dir, RINGMOD_TOOL_PATH, path("docs"));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(list_dir(path("docs")), (std::set<std::string>{"demo-input.png", "demo-output.png"}));
    for (const char *name : {"demo-input.png", "demo-output.png"}) {
        SCOPED_TRACE(name);
        const png_check png = check_png(read_bytes(path("docs/") + name));
        EXPECT_TRUE(png.valid) << png.fault;
        /* The script asks sox for an 800 x 257 plot; axes and legend add to it. */
        EXPECT_GE(png.width, 800u);
        EXPECT_GE(png.height, 257u);
    }
}

TEST_F(FiguresTest, ThePngCheckFindsTheFaults)
{
    const run_result made = make_figures(dir, RINGMOD_TOOL_PATH, path("docs"));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string good = read_bytes(path("docs/demo-input.png"));
    ASSERT_TRUE(check_png(good).valid) << check_png(good).fault;
    std::string flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x10);
    struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"a flipped bit", flipped},
        {"no signature", good.substr(8)},
        {"bytes after the end", good + "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(check_png(c.bytes).valid);
    }
}

TEST_F(FiguresTest, NoToolIsAClearFailureThatDrawsNothing)
{
    const run_result made = make_figures(dir, path("missing/ringmod"), path("docs"));
    EXPECT_EQ(made.exit_code, 1);
    EXPECT_EQ(made.err, "make-figures: the tool '" + path("missing/ringmod") +
                            "' is not there; build it first (cmake --build --preset release).\n");
    EXPECT_TRUE(list_dir(dir).count("docs") == 0);
}

}  // namespace
