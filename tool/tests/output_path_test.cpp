/* Where the output lands and what it carries over: symbolic links are
 * followed to their target (dangling ones too), hard links keep the old
 * content, the replaced file's mode and (as root) owner stay, and names up
 * to the file system's limit work. Each case runs with the unnamed output
 * file and with the named temporary file used where unnamed ones are
 * refused. */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "tool_fixture.h"

namespace {

// Fixture whose in.wav has a known shape, 3000 frames in two channels, by which is_audio tells the
// tool's result from the short texts that write_text puts in its place beforehand.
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

    // Recognises the result by its shape and does not compare samples. A file still holding "old"
    // does not decode as audio, so this also shows that the old content is gone.
    bool is_audio(const std::string &name) const
    {
        audio_data data;
        return read_audio(path(name), data) && data.frames == 3000 && data.channels == 2;
    }

    bool is_symlink(const std::string &name) const
    {
        // lstat looks at the link itself; stat would follow it and report the target, or fail on a
        // dangling link.
        struct stat status {};
        return lstat(path(name).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    }

    /* No hidden temporary file is left in the scratch directory or `sub`. */
    void expect_no_hidden_files() const
    {
        // The check takes any name with a leading dot as a leftover, so it relies on list_dir
        // leaving out the entries "." and "..".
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

// Each case lays out its links, runs the tool on one of them, and then checks three things: the
// links are still links, the target holds the audio, and no temporary file remains. Relative link
// texts count from the directory of the link, so sub/link.wav pointing to "made.wav" must give
// sub/made.wav and not a made.wav beside in.wav.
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
             // Two hops: first.wav leads to second.wav, which leads to sub/end.wav. Both links
             // must survive, so resolving just the first one and replacing second.wav would fail
             // the case.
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
            // The cases reuse names such as link.wav, and symlink fails on a name that exists, so
            // each one starts from an empty directory. That also removes the input made in SetUp,
            // which is why it is made again below.
            remove_tree(dir);
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
            make_input("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 3000, 16);
            // Made for every case, before prepare runs, because some cases put a link or a target
            // in it.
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

// The two names share one inode, so other.wav keeps "old" only if the tool puts a new file under
// the name out.wav; writing into the existing file would change both.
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
        // Both names have to go before the second round, where link would otherwise fail because
        // other.wav exists.
        unlink(path("out.wav").c_str());
        unlink(path("other.wav").c_str());
    }
}

TEST_F(OutputPathTest, ReplacedOutputKeepsModeAndOwner)
{
    // Giving a file to another user takes root, so without it the test still checks the mode but
    // leaves out the owner.
    const bool root = geteuid() == 0;
    // None of these is 0644, the mode a new file commonly gets under a umask of 022, so a match
    // shows that the mode was carried over and not left at that default.
    const mode_t modes[] = {0640, 0604, 0755};
    for (const bool named_file : NAMED_FILE_TOO) {
        for (const mode_t mode : modes) {
            // The mode appears in decimal in the trace: 0640 is shown as 416.
            SCOPED_TRACE(way(named_file) + ", mode " + std::to_string(mode));
            write_text("out.wav", "old");
            ASSERT_EQ(chmod(path("out.wav").c_str(), mode), 0);
            if (root) {
                // The tool runs as root here, so a file it makes starts out owned by root; finding
                // NOBODY_ID afterwards means the owner was set from the replaced file.
                ASSERT_EQ(chown(path("out.wav").c_str(), NOBODY_ID, NOBODY_ID), 0);
            }
            run_setup setup;
            setup.no_unnamed_files = named_file;
            const run_result r = run({"in.wav", "out.wav"}, setup);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(is_audio("out.wav"));
            struct stat status {};
            ASSERT_EQ(stat(path("out.wav").c_str(), &status), 0);
            // The mask drops the file type bits and keeps the permissions with the set-user-ID,
            // set-group-ID and sticky bits, so an unexpected special bit fails too.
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

// Near the limit there is no room to build a temporary name by lengthening the output's name, so
// these lengths show whether the tool copes without doing so.
TEST_F(OutputPathTest, NamesUpToTheFileSystemsLimit)
{
    const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
    // Keeps the subtraction in name_of positive for the shortest case, which takes 8 bytes and
    // then 4 more from the limit. It also stops the test when pathconf returns -1.
    ASSERT_GT(limit, 16);
    // The length includes the extension: 255 gives 251 letters and ".wav".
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
            // Removes the result so that the next case, which may use the same name, finds a file
            // there only if it asks for one.
            unlink(path(out).c_str());
        }
        // One byte too many must be refused with exit code 4 and a message giving both numbers;
        // with a limit of 255 it speaks of 256 bytes and at most 255.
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

/* Links and files in a shared directory are followed and replaced only as
 * the kernel's protections allow: in a sticky, world-writable directory (as
 * /tmp), a link made by someone other than the caller and the directory's
 * owner is not followed. Needs root, to own files as other users. */
class SharedDirectoryTest : public OutputPathTest {
public:
    void SetUp() override
    {
        OutputPathTest::SetUp();
        // A skip in SetUp keeps the test body from running, so the bodies below can count on being
        // root.
        if (geteuid() != 0)
            GTEST_SKIP() << "making files of other users needs root";
        // Some cases run the tool as nobody, who must be able to enter the scratch directory and
        // read the input; otherwise a run could fail for a reason that has nothing to do with
        // links.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        ASSERT_EQ(chmod(path("in.wav").c_str(), 0644), 0);
    }

    /* A directory `name` of `owner` with `mode` (chmod, so the umask plays no part). */
    void make_shared(const std::string &name, uid_t owner, mode_t mode) const
    {
        ASSERT_EQ(mkdir(path(name).c_str(), 0700), 0);
        ASSERT_EQ(chown(path(name).c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
    }
};

constexpr uid_t ROOT_ID = 0;
constexpr uid_t STRANGER_ID = 4321; /* neither root nor nobody */

// A link is refused only when its directory is both sticky and world-writable and its owner is
// neither the caller nor the directory's owner. In the second row the link belongs to 4321, the
// caller is nobody and the directory is root's, so it is refused; in the sixth the link and the
// directory are both root's, so nobody may follow it. The expected results are fixed and do not
// depend on the kernel's own setting for links.
TEST_F(SharedDirectoryTest, LinksAreFollowedAsTheKernelWouldFollowThem)
{
    struct {
        const char *name;
        mode_t dir_mode;
        uid_t dir_owner, link_owner;
        bool caller_is_nobody;
        bool followed;
    } cases[] = {
        {"sticky, world-writable; link of another user; root", 01777, ROOT_ID, NOBODY_ID, false, false},
        {"sticky, world-writable; link of a stranger; nobody", 01777, ROOT_ID, STRANGER_ID, true, false},
        {"sticky, world-writable; link of the caller; root", 01777, ROOT_ID, ROOT_ID, false, true},
        {"sticky, world-writable; link of the caller; nobody", 01777, ROOT_ID, NOBODY_ID, true, true},
        {"sticky, world-writable; link of the directory's owner; root", 01777, NOBODY_ID, NOBODY_ID, false, true},
        {"sticky, world-writable; link of the directory's owner; nobody", 01777, ROOT_ID, ROOT_ID, true, true},
        {"world-writable, not sticky; link of another user; root", 0777, ROOT_ID, NOBODY_ID, false, true},
        {"sticky, not world-writable; link of another user; root", 01755, ROOT_ID, NOBODY_ID, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Owner and mode differ from case to case, so the directory is built anew, which also
        // clears the links and results of the case before.
        remove_tree(path("shared"));
        make_shared("shared", c.dir_owner, c.dir_mode);
        /* The link leads to a new file beside it, and the second to a file outside. */
        const std::string made = path("shared/made.wav");
        ASSERT_EQ(symlink(made.c_str(), path("shared/out.wav").c_str()), 0);
        // lchown changes the owner of the link itself. chown would follow it, and here fail, since
        // made.wav does not exist yet.
        ASSERT_EQ(lchown(path("shared/out.wav").c_str(), c.link_owner, c.link_owner), 0);
        remove_tree(path("open"));
        // Open to all users and not sticky, with the file in it writable by all, so that nothing
        // but the rule about links can keep victim.wav from being replaced, even for nobody.
        make_shared("open", ROOT_ID, 0777);
        write_text("open/victim.wav", "keep me");
        ASSERT_EQ(chmod(path("open/victim.wav").c_str(), 0666), 0);
        ASSERT_EQ(symlink(path("open/victim.wav").c_str(), path("shared/old.wav").c_str()), 0);
        ASSERT_EQ(lchown(path("shared/old.wav").c_str(), c.link_owner, c.link_owner), 0);
        run_setup setup;
        setup.unprivileged = c.caller_is_nobody;
        // The first output would create a file through its link and the second would replace one;
        // the rule has to hold for both.
        for (const char *output : {"shared/out.wav", "shared/old.wav"}) {
            SCOPED_TRACE(output);
            const run_result r = run({"in.wav", output}, setup);
            // Checked whether or not the link is followed: a refused link must not be swapped for
            // a regular file either.
            EXPECT_TRUE(is_symlink(output)) << "the link itself was replaced";
            if (c.followed) {
                EXPECT_EQ(r.exit_code, 0) << r.err;
            } else {
                EXPECT_EQ(r.exit_code, 4) << r.err;
                EXPECT_NE(r.err.find("ringmod: Output '" + std::string(output) +
                                     "' leads through the symbolic link '" + output +
                                     "', which another user made in the shared directory 'shared'; it is not "
                                     "followed.\n"),
                          std::string::npos)
                    << r.err;
            }
        }
        // Compares both ways: the result must be there when the link is followed, and must be
        // absent when it is not.
        EXPECT_EQ(is_audio("shared/made.wav"), c.followed);
        EXPECT_EQ(is_audio("open/victim.wav"), c.followed);
        if (!c.followed) {
            EXPECT_EQ(read_bytes(path("open/victim.wav")), "keep me");
        }
        for (const std::string &folder : {path("shared"), path("open")})
            for (const std::string &name : list_dir(folder))
                EXPECT_NE(name[0], '.') << "left behind: " << folder << "/" << name;
    }
}

/* fs.protected_regular keeps even root from writing into another user's file
 * in a shared sticky directory; the tool, which replaces rather than opens
 * the file, keeps the same rule where it is set. */
TEST_F(SharedDirectoryTest, AnotherUsersFileInASharedDirectoryFollowsProtectedRegular)
{
    // The expected outcome depends on the running kernel, so the setting is read here. An empty
    // reading counts as 0, which means no protection.
    const std::string setting = read_bytes("/proc/sys/fs/protected_regular");
    const int level = setting.empty() ? 0 : std::atoi(setting.c_str());
    struct {
        const char *name;
        mode_t dir_mode;
        uid_t file_owner;
        // Level 1 covers sticky directories that are world-writable, and level 2 adds those that
        // are group-writable. At level 1 the first row is refused and the second is replaced; at
        // level 0 no row is refused.
        bool refused;
    } cases[] = {
        {"sticky, world-writable, another user's file", 01777, NOBODY_ID, level >= 1},
        {"sticky, group-writable, another user's file", 01770, NOBODY_ID, level >= 2},
        {"sticky, world-writable, the caller's file", 01777, ROOT_ID, false},
        {"not sticky, another user's file", 0777, NOBODY_ID, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", protected_regular " + std::to_string(level));
        remove_tree(path("shared"));
        make_shared("shared", ROOT_ID, c.dir_mode);
        write_text("shared/theirs.wav", "theirs");
        ASSERT_EQ(chown(path("shared/theirs.wav").c_str(), c.file_owner, c.file_owner), 0);
        const run_result r = run({"in.wav", "shared/theirs.wav"});
        if (c.refused) {
            EXPECT_EQ(r.exit_code, 4) << r.err;
            EXPECT_NE(r.err.find("ringmod: Output file 'shared/theirs.wav' belongs to another user in the shared "
                                 "directory 'shared', so it is not replaced.\n"),
                      std::string::npos)
                << r.err;
            // A refusal must leave the other user's file as it was, not merely report an error.
            EXPECT_EQ(read_bytes(path("shared/theirs.wav")), "theirs");
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_TRUE(is_audio("shared/theirs.wav"));
        }
    }
}
