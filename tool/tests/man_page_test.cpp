/* The manual page, as man renders it, names every option, exit code and
 * example that --help names and no option --help lacks; cmake --install puts
 * it under share/man/man1. */
#include <cstdio>
#include <map>
#include <sstream>

#include "tool_fixture.h"

namespace {

using ManPageTest = ToolTest;

/* What a shell command printed on stdout (and stderr, with 2>&1 in it). */
std::string quoted(const std::string &text)
{
    return "'" + text + "'";
}

/* The page rendered as plain ASCII text, 80 columns wide. */
std::string rendered(const std::string &page)
{
    return command_output("LC_ALL=C MANWIDTH=80 MAN_KEEP_FORMATTING= MANPAGER=cat PAGER=cat " +
                          std::string(MAN_PROGRAM) + " -l " + quoted(page) + " 2>&1");
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

/* The lines of --help from the one after `heading` to the next empty line. */
std::vector<std::string> help_block(const std::string &help, const std::string &heading)
{
    std::vector<std::string> block;
    bool inside = false;
    for (const std::string &line : lines_of(help)) {
        if (inside && trimmed(line).empty())
            break;
        if (inside)
            block.push_back(line);
        if (line == heading)
            inside = true;
    }
    return block;
}

/* The option names that start a tag such as "-q,--quiet  Print...",
 * "-q, --quiet" or "--freq HZ": words of dashed names, up to the first other word. */
std::vector<std::string> option_names(const std::string &tag)
{
    std::vector<std::string> names;
    std::istringstream words(tag);
    for (std::string word; words >> word;) {
        if (word[0] != '-')
            break;
        std::istringstream parts(word);
        for (std::string name; std::getline(parts, name, ',');)
            if (name.size() > 1 && name[0] == '-')
                names.push_back(name);
    }
    return names;
}

/* Options named in --help's "Options:" block: lines that start with a dash. */
std::set<std::string> help_options(const std::string &help)
{
    std::set<std::string> names;
    for (const std::string &line : help_block(help, "Options:"))
        if (trimmed(line).rfind('-', 0) == 0)
            for (const std::string &name : option_names(trimmed(line)))
                names.insert(name);
    return names;
}

/* The rendered page's sections: headings start in column one. */
std::map<std::string, std::vector<std::string>> sections(const std::string &page)
{
    std::map<std::string, std::vector<std::string>> out;
    std::string current;
    for (const std::string &line : lines_of(page)) {
        if (!line.empty() && line[0] != ' ')
            current = line;
        else
            out[current].push_back(line);
    }
    return out;
}

/* Options that start a tag line of the page's OPTIONS section (seven spaces
 * in, then a dash). */
std::set<std::string> page_options(const std::vector<std::string> &section)
{
    std::set<std::string> names;
    for (const std::string &line : section)
        if (line.rfind("       -", 0) == 0)
            for (const std::string &name : option_names(trimmed(line)))
                names.insert(name);
    return names;
}

bool has_line(const std::vector<std::string> &lines, const std::string &wanted)
{
    for (const std::string &line : lines)
        if (trimmed(line) == wanted)
            return true;
    return false;
}

bool has_line_starting(const std::vector<std::string> &lines, const std::string &start)
{
    for (const std::string &line : lines)
        if (trimmed(line).rfind(start, 0) == 0)
            return true;
    return false;
}

/* Checks one rendered page against the tool's --help and --version. */
void expect_page_matches_help(const std::string &page_path)
{
    const std::string help = command_output(RINGMOD_TOOL_LAUNCHER " " + quoted(RINGMOD_TOOL_PATH) + " --help");
    const std::string version = trimmed(lines_of(command_output(RINGMOD_TOOL_LAUNCHER " " + quoted(RINGMOD_TOOL_PATH) + " --version"))[0]);
    const std::string page = rendered(page_path);
    auto parts = sections(page);
    ASSERT_TRUE(parts.count("OPTIONS")) << "no OPTIONS section in:\n" << page;

    const std::set<std::string> in_help = help_options(help);
    ASSERT_TRUE(in_help.count("--help") && in_help.count("--freq")) << "help not understood:\n" << help;
    EXPECT_EQ(page_options(parts["OPTIONS"]), in_help) << "the page's OPTIONS differ from --help's";

    const std::vector<std::string> codes = help_block(help, "Exit codes:");
    ASSERT_FALSE(codes.empty()) << help;
    for (const std::string &line : codes) {
        const std::string code = trimmed(line).substr(0, trimmed(line).find(' '));
        if (!code.empty() && code.find_first_not_of("0123456789") == std::string::npos) {
            EXPECT_TRUE(has_line_starting(parts["EXIT STATUS"], code + " ")) << "exit code " << code;
        }
    }

    const std::vector<std::string> examples = help_block(help, "Examples:");
    ASSERT_FALSE(examples.empty()) << help;
    for (const std::string &line : examples)
        EXPECT_TRUE(has_line(parts["EXAMPLES"], trimmed(line))) << "example " << quoted(trimmed(line));

    EXPECT_TRUE(has_line(parts["NAME"], "ringmod - run audio through the ring-modulator filter module")) << page;
    EXPECT_NE(lines_of(page).back().find("ringmod " + version), std::string::npos)
        << "the footer should carry the version " << version << ":\n"
        << lines_of(page).back();
}

TEST_F(ManPageTest, NamesEveryOptionExitCodeAndExampleOfTheHelp)
{
    expect_page_matches_help(RINGMOD_MAN_PAGE_PATH);
}

TEST_F(ManPageTest, InstallPutsItUnderShareManMan1)
{
    const std::string log = command_output(quoted(CMAKE_COMMAND) + " --install " + quoted(BUILD_DIR) +
                                           " --prefix " + quoted(path("prefix")) + " 2>&1");
    const std::string installed = path("prefix/share/man/man1/ringmod.1");
    ASSERT_EQ(read_bytes(installed), read_bytes(RINGMOD_MAN_PAGE_PATH)) << log;
    /* The copy is the page checked above; what is left is that man finds it
     * through the prefix. */
    const std::string found =
        command_output("MANPATH=" + quoted(path("prefix/share/man")) + " " + quoted(MAN_PROGRAM) + " -w ringmod 2>&1");
    EXPECT_EQ(found.substr(0, found.find('\n')), installed);
}

}  // namespace
