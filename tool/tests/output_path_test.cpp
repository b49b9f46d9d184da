/* Where the output lands and what it carries over: symbolic links are
 * followed to their target (dangling ones too), hard links keep the old
 * content, the replaced file's mode and (as root) owner stay, and names up
 * to the file system's limit work. Each case runs with the unnamed output
 * file and with the named temporary file used where unnamed ones are
 * refused. */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "tool_fixture.h"

namespace {

class OutputPathTest : public ToolTest {
public:
    void SetUp() override
    {
        ToolTest::SetUp();
        make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3000, 16);
    }

    void write_text(const std::string &name, const char *text) const
    {
        std::FILE *f = std::fopen(path(name).c_str(), "w");
        ASSERT_NE(f, nullptr) << name;
        std::fputs(text, f);
        std::fclose(f);
    }

    bool is_audio(const std::string &name) const
    {
        audio_data data;
        return read_audio(path(name), data) && data.frames == 3000 && data.channels == 2;
    }

    bool is_symlink(const std::string &name) const
    {
        struct stat status {};
        return lstat(path(name).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    }

    /* No hidden temporary file is left in the scratch directory or `sub`. */
    void expect_no_hidden_files() const
    {
        for (const std::string &folder : {dir, path("sub")})
            for (const std::string &name : list_dir(folder))
                EXPECT_NE(name[0], '.') << "left behind: " << folder << "/" << name;
    }
};

/* The two ways the output can be made. */
const bool NAMED_FILE_TOO[] = {false, true};

std::string way(bool named_file)
{
    return named_file ? "named temporary file" : "unnamed file";
}

TEST_F(OutputPathTest, SymbolicLinksLeadToTheirTarget)
{
    struct {
        const char *name;
        std::function<void(OutputPathTest &)> prepare;
        const char *output;           /* as given to the tool */
        std::vector<const char *> links; /* must stay symbolic links */
        const char *target;           /* must hold the result */
    } cases[] = {
        {"link to an existing file",
         [](OutputPathTest &t) {
             t.write_text("real.wav", "old");
             ASSERT_EQ(symlink("real.wav", t.path("link.wav").c_str()), 0);
         },
         "link.wav",
         {"link.wav"},
         "real.wav"},
        {"dangling link",
         [](OutputPathTest &t) { ASSERT_EQ(symlink("new.wav", t.path("link.wav").c_str()), 0); },
         "link.wav",
         {"link.wav"},
         "new.wav"},
        {"dangling link read from its own directory",
         [](OutputPathTest &t) { ASSERT_EQ(symlink("made.wav", t.path("sub/link.wav").c_str()), 0); },
         "sub/link.wav",
         {"sub/link.wav"},
         "sub/made.wav"},
        {"absolute dangling link",
         [](OutputPathTest &t) { ASSERT_EQ(symlink(t.path("abs.wav").c_str(), t.path("link.wav").c_str()), 0); },
         "link.wav",
         {"link.wav"},
         "abs.wav"},
        {"chain of links ending dangling",
         [](OutputPathTest &t) {
             ASSERT_EQ(symlink("second.wav", t.path("first.wav").c_str()), 0);
             ASSERT_EQ(symlink("sub/end.wav", t.path("second.wav").c_str()), 0);
         },
         "first.wav",
         {"first.wav", "second.wav"},
         "sub/end.wav"},
    };
    for (const bool named_file : NAMED_FILE_TOO) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + way(named_file));
            remove_tree(dir);
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
            make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3000, 16);
            ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
            c.prepare(*this);
            run_setup setup;
            setup.no_unnamed_files = named_file;
            const run_result r = run({"in.wav", c.output}, setup);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            for (const char *link : c.links)
                EXPECT_TRUE(is_symlink(link)) << link << " was replaced";
            EXPECT_TRUE(is_audio(c.target)) << c.target << " does not hold the result";
            expect_no_hidden_files();
        }
    }
}

TEST_F(OutputPathTest, HardLinksToTheOldOutputKeepTheOldContent)
{
    for (const bool named_file : NAMED_FILE_TOO) {
        SCOPED_TRACE(way(named_file));
        write_text("out.wav", "old");
        ASSERT_EQ(link(path("out.wav").c_str(), path("other.wav").c_str()), 0);
        run_setup setup;
        setup.no_unnamed_files = named_file;
        const run_result r = run({"in.wav", "out.wav"}, setup);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(is_audio("out.wav"));
        EXPECT_EQ(read_bytes(path("other.wav")), "old");
        unlink(path("out.wav").c_str());
        unlink(path("other.wav").c_str());
    }
}

TEST_F(OutputPathTest, ReplacedOutputKeepsModeAndOwner)
{
    const bool root = geteuid() == 0;
    const mode_t modes[] = {0640, 0604, 0755};
    for (const bool named_file : NAMED_FILE_TOO) {
        for (const mode_t mode : modes) {
            SCOPED_TRACE(way(named_file) + ", mode " + std::to_string(mode));
            write_text("out.wav", "old");
            ASSERT_EQ(chmod(path("out.wav").c_str(), mode), 0);
            if (root) {
                ASSERT_EQ(chown(path("out.wav").c_str(), NOBODY_ID, NOBODY_ID), 0);
            }
            run_setup setup;
            setup.no_unnamed_files = named_file;
            const run_result r = run({"in.wav", "out.wav"}, setup);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(is_audio("out.wav"));
            struct stat status {};
            ASSERT_EQ(stat(path("out.wav").c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, mode);
            if (root) {
                EXPECT_EQ(status.st_uid, NOBODY_ID);
                EXPECT_EQ(status.st_gid, NOBODY_ID);
            }
            expect_no_hidden_files();
            unlink(path("out.wav").c_str());
        }
    }
}

TEST_F(OutputPathTest, NamesUpToTheFileSystemsLimit)
{
    const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 16);
    auto name_of = [](long length) { return std::string(static_cast<size_t>(length) - 4, 'n') + ".wav"; };
    struct {
        const char *name;
        long length;
        bool exists; /* replace a file of that name */
    } cases[] = {
        {"8 bytes short of the limit", limit - 8, false},
        {"1 byte short of the limit", limit - 1, false},
        {"at the limit", limit, false},
        {"at the limit, replacing a file", limit, true},
    };
    for (const bool named_file : NAMED_FILE_TOO) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + way(named_file));
            const std::string out = name_of(c.length);
            if (c.exists)
                write_text(out, "old");
            run_setup setup;
            setup.no_unnamed_files = named_file;
            const run_result r = run({"in.wav", out}, setup);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(is_audio(out));
            expect_no_hidden_files();
            unlink(path(out).c_str());
        }
        SCOPED_TRACE("beyond the limit, " + way(named_file));
        run_setup setup;
        setup.no_unnamed_files = named_file;
        const run_result r = run({"in.wav", name_of(limit + 1)}, setup);
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_NE(r.err.find("its name is " + std::to_string(limit + 1) +
                             " bytes long, and the file system takes at most " + std::to_string(limit) + "."),
                  std::string::npos)
            << r.err;
        expect_no_hidden_files();
    }
}

}  // namespace
