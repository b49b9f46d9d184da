/* Files rearranged while a render runs: the output lands in the directory
 * that was checked when the run began, and never on the input. Each render
 * is held at its first write (the render pause) while the test moves things. */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "tool_fixture.h"

namespace {

class RacesTest : public ToolTest {
public:
    void SetUp() override
    {
        // The base class makes the scratch directory first, because path() builds its names on it.
        ToolTest::SetUp();
        ASSERT_EQ(mkdir(path("src").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("dst").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(path("pause").c_str(), 0755), 0);
        make_input("src/take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3000, 16);
        input_bytes = read_bytes(path("src/take.wav"));
    }

    // Tells a finished render from a stray file: it must decode, hold the input's 3000 frames and
    // differ from the input's bytes. The last test rejects a copy of the input, or a link to it,
    // which would pass the other two.
    bool is_render(const std::string &name) const
    {
        audio_data data;
        return read_audio(path(name), data) && data.frames == 3000 && read_bytes(path(name)) != input_bytes;
    }

    std::string input_bytes;
};

TEST_F(RacesTest, FilesMovedDuringTheRender)
{
    struct {
        const char *name;
        const char *output;
        std::function<void(RacesTest &)> move; /* while the render is held */
        int code;
        const char *message;        /* in stderr; empty: none expected */
        std::function<void(RacesTest &)> check;
    } cases[] = {
        {"the output directory swapped for a link to the input's",
         "dst/take.wav",
         [](RacesTest &t) {
             // The rename frees the name dst for the link. The link's target is relative to the
             // directory that holds it, so dst/take.wav now names src/take.wav, the input itself,
             // while the directory the run began with is dst.old.
             ASSERT_EQ(rename(t.path("dst").c_str(), t.path("dst.old").c_str()), 0);
             ASSERT_EQ(symlink("src", t.path("dst").c_str()), 0);
         },
         0, "",
         [](RacesTest &t) { EXPECT_TRUE(t.is_render("dst.old/take.wav")) << "the output is not where it began"; }},
        {"the output's name made a hard link to the input",
         "dst/out.wav",
         [](RacesTest &t) { ASSERT_EQ(link(t.path("src/take.wav").c_str(), t.path("dst/out.wav").c_str()), 0); },
         2, "ringmod: Output file 'dst/out.wav' became the input file during the render, so it was left alone; "
            "the unfinished file was removed.\n",
         [](RacesTest &t) { EXPECT_EQ(read_bytes(t.path("dst/out.wav")), t.input_bytes); }},
    };
    // Both cases run with each kind of temporary file, four renders in all, because an unnamed
    // file has no directory entry to be moved or left behind and a named one has.
    for (const bool named_file : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (named_file ? ", named temporary file" : ", unnamed file"));
            // The FIFOs must exist before the tool starts, since the held process reports on one
            // and waits on the other.
            render_pause pause;
            ASSERT_TRUE(open_render_pause(pause, path("pause")));
            run_setup setup;
            setup.pause_dir = path("pause");
            setup.no_unnamed_files = named_file;
            // With -q the message is all that stderr may hold, so err can be compared whole below.
            const pid_t tool = start_tool(dir, {"-q", "--block", "1", "src/take.wav", c.output}, path("err.txt"),
                                          false, setup);
            ASSERT_GT(tool, 0);
            // The result is kept and asserted only after the child has been released and waited
            // for; an assertion here would leave the test with the child still running.
            const bool held = wait_for_paused(pause, 1).size() == 1;
            if (held)
                c.move(*this);
            // The byte is sent even when nothing was held in time: it stays in the FIFO, so a late
            // arrival goes on instead of blocking wait_tool.
            release_paused(pause, 1);
            const int code = wait_tool(tool);
            close_render_pause(pause);
            ASSERT_TRUE(held) << "the render never began";
            const std::string err = read_bytes(path("err.txt"));
            EXPECT_EQ(code, c.code) << err;
            EXPECT_EQ(err, c.message);
            EXPECT_EQ(read_bytes(path("src/take.wav")), input_bytes) << "the input changed";
            c.check(*this);
            // A name with a leading dot is taken for a leftover temporary file. dst.old exists in
            // the first case only; list_dir gives an empty set for it otherwise.
            for (const char *folder : {"src", "dst", "dst.old"})
                for (const std::string &name : list_dir(path(folder)))
                    EXPECT_NE(name[0], '.') << "left behind: " << folder << "/" << name;
            /* Back to the start for the next case. */
            std::remove(path("dst").c_str());
            // After the first case dst was a link, which the call above removed; after the second
            // it is a directory holding out.wav, which that call cannot delete, so it goes here.
            remove_tree(path("dst"));
            remove_tree(path("dst.old"));
            // The FIFOs go too, as mkfifo in open_render_pause fails on names that exist.
            remove_tree(path("pause"));
            ASSERT_EQ(mkdir(path("dst").c_str(), 0755), 0);
            ASSERT_EQ(mkdir(path("pause").c_str(), 0755), 0);
        }
    }
}

}  // namespace
