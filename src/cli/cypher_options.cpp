/*
 * Turns the command line into the filter's options, or into a reason to stop at once.
 * parseArguments walks the options with getopt_long and fills a ParseResult. The first --help,
 * --version or usage error sets exitCode, which ends the walk. Any words left after the options
 * become the FILE paths, with "-" when there are none. The two helpers in the unnamed namespace
 * are the only places that set exitCode, and each also sets output or problem.
 */
#include "cli/cypher_options.h"

#include "core/letter_limit.h"

#include <getopt.h>
#include <utility>

namespace ordelo::cli {

namespace {

constexpr std::string_view kHelp =
    "Usage: ordelo-cypher [OPTION]... [FILE]...\n"
    "Abbreviate the words of the FILEs, read one after another as one text, and\n"
    "write the result to standard output: every word keeps its first letters,\n"
    "everything that is not an ASCII letter is copied unchanged.\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "Input that starts with a UTF-16 byte-order mark and is UTF-16 (read ahead when\n"
    "it is all in regular files) is abbreviated as characters and written as UTF-16\n"
    "of the same order, every line break as CR LF; other input as the bytes it is.\n"
    "\n"
    "  -l, --letters=N   keep N letters of every word (default 2); N is decimal\n"
    "                      with an optional sign, or '$' and hexadecimal digits\n"
    "                      (32 bits), after optional leading blanks and with\n"
    "                      nothing after the digits; 0 or less keeps no letter;\n"
    "                      any other N is an error\n"
    "  -s, --skip-all    keep consonants only\n"
    "  -k, --keep-first  keep consonants, and a vowel that begins a word\n"
    "      --help        display this help and exit\n"
    "      --version     output version information and exit\n"
    "\n"
    "With both -s and -k the text is abbreviated twice, the -k copy following the\n"
    "-s copy, and the count of kept letters running on from the one into the other.\n"
    "\n"
    "Exit status: 0 if all went well, 1 if a FILE could not be read or the output\n"
    "could not be written, 2 on wrong usage.\n";

constexpr std::string_view kVersion = "ordelo-cypher " ORDELO_VERSION "\n";

// Values from 256 up can never equal a short option's character, so these long-only options cannot
// clash with one.
enum LongOnly { kHelpOption = 256, kVersionOption };

const option kLongOptions[] = {
    {"letters", required_argument, nullptr, 'l'},      {"skip-all", no_argument, nullptr, 's'},
    {"keep-first", no_argument, nullptr, 'k'},         {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption}, {nullptr, 0, nullptr, 0},
};

// An exitCode holding kExitOk still counts as set, so the caller stops and prints output instead
// of running the filter.
void stopWith(ParseResult &parsed, std::string_view output)
{
    parsed.exitCode = kExitOk;
    parsed.output = output;
}

void usageError(ParseResult &parsed, std::string problem)
{
    parsed.exitCode = kExitUsage;
    parsed.problem = std::move(problem);
}

} // namespace

ParseResult parseArguments(int argc, char **argv)
{
    ParseResult parsed;
    Options &options = parsed.options;
    // The option parser names the program by argv[0] in its messages.
    argv[0] = const_cast<char *>(kProgramName.data());
    // Zero makes the option parser start afresh, forgetting any earlier command line.
    optind = 0;
    int option = 0;
    // The check on exitCode comes first, so later options are not read once the result is decided:
    // "--help -l x" yields the help text and status 0, with no error.
    while (!parsed.exitCode &&
           (option = getopt_long(argc, argv, "l:sk", kLongOptions, nullptr)) != -1) {
        switch (option) {
        case 'l':
            // An empty result means the argument is not a valid N: "-l x" becomes the problem
            // "invalid number of letters: 'x'".
            if (const auto limit = core::parseLetterLimit(std::string_view(optarg))) {
                options.letterLimit = *limit;
            } else {
                usageError(parsed, std::string("invalid number of letters: '") + optarg + "'");
            }
            break;
        case 's':
            options.skipAll = true;
            break;
        case 'k':
            options.keepFirst = true;
            break;
        case kHelpOption:
            stopWith(parsed, kHelp);
            break;
        case kVersionOption:
            stopWith(parsed, kVersion);
            break;
        // Both an unknown option and -l given without its argument arrive here as '?', so the
        // problem stays empty.
        default:
            // The option parser has already said what is wrong.
            usageError(parsed, {});
            break;
        }
    }
    for (int i = optind; i < argc; ++i) {
        options.paths.emplace_back(argv[i]);
    }
    // With no FILE given, standard input is read, just as if "-" had been given.
    if (options.paths.empty()) {
        options.paths.emplace_back("-");
    }
    return parsed;
}

} // namespace ordelo::cli
