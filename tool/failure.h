/* Exit codes of the tool and the record a failing step hands back to main:
 * one sentence for stderr and the code to exit with. */
#ifndef RINGMOD_TOOL_FAILURE_H
#define RINGMOD_TOOL_FAILURE_H

#include <cstdio>
#include <string>

/* Exit codes; --help lists them, so keep the two in step. */
enum exit_code {
    EXIT_OK = 0,
    EXIT_USAGE = 2,        /* a bad option, value or file name on the command line */
    EXIT_INPUT = 3,        /* the input is missing, unreadable or not a supported audio file */
    EXIT_OUTPUT = 4,       /* the output cannot be created, written or put in place */
    EXIT_MODULE = 5,       /* the filter module cannot be loaded or used */
    EXIT_INTERRUPTED = 130 /* stopped by a signal; the unfinished output is removed */
};

/* What went wrong: `message` is one sentence without the program name. */
struct failure {
    int code = EXIT_OK;
    std::string message;
};

/* Fills `out` and returns false, so a step can write `return fail(out, ...)`. */
inline bool fail(failure &out, int code, std::string message)
{
    out.code = code;
    out.message = std::move(message);
    return false;
}

/* The last step of main and of each front that failed: prints the sentence
 * on stderr under the program's name and returns the code to exit with. */
inline int report_failure(const failure &why)
{
    std::fprintf(stderr, "ringmod: %s\n", why.message.c_str());
    return why.code;
}

/* A file name quoted for a message. */
inline std::string named(const std::string &name)
{
    return "'" + name + "'";
}

/* A library's error text without its closing period, to quote mid-sentence. */
inline std::string without_period(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    return text;
}

#endif
