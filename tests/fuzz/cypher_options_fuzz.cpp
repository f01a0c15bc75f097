// The filter's command line: argument vectors cut from the input at NUL bytes, read by the
// filter's parser and by a model of the option conventions written here (clusters of short
// options, long options and their unambiguous abbreviations, "--" ending the options, files
// anywhere among them); the outcome and the options must agree.
#include "cli/cypher_options.h"
#include "core/letter_limit.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using ordelo::cli::kExitOk;
using ordelo::cli::kExitUsage;

enum class Outcome { Run, Help, Version, Usage };

struct Expected {
    Outcome outcome = Outcome::Run;
    std::string problem;
    ordelo::cli::Options options;
};

constexpr std::string_view kLongNames[] = {"letters", "skip-all", "keep-first", "help", "version"};

// The long option name stands for: itself, or the one option it is the start of; nothing when
// it is unknown or ambiguous.
std::optional<std::string_view> longOption(std::string_view name)
{
    std::optional<std::string_view> found;
    for (const std::string_view option : kLongNames) {
        if (option == name) {
            return option;
        }
        if (option.starts_with(name)) {
            if (found) {
                return std::nullopt;
            }
            found = option;
        }
    }
    return found;
}

// Applies a letter limit as typed; false after a usage error.
bool takeLimit(const std::string &text, Expected &expected)
{
    const auto limit = ordelo::core::parseLetterLimit(std::string_view(text));
    if (!limit) {
        expected.outcome = Outcome::Usage;
        expected.problem = "invalid number of letters: '" + text + "'";
        return false;
    }
    expected.options.letterLimit = *limit;
    return true;
}

// One long option at args[i] (i moves past a separate value); false when the parse stops.
bool takeLong(const std::vector<std::string> &args, std::size_t &i, Expected &expected)
{
    const std::string_view body = std::string_view(args[i]).substr(2);
    const std::size_t equals = body.find('=');
    const auto option = longOption(body.substr(0, equals));
    const bool inlineValue = equals != std::string_view::npos;
    if (!option) {
        expected.outcome = Outcome::Usage;
        return false;
    }
    if (*option == "letters") {
        if (inlineValue) {
            return takeLimit(std::string(body.substr(equals + 1)), expected);
        }
        if (i + 1 < args.size()) {
            return takeLimit(args[++i], expected);
        }
        expected.outcome = Outcome::Usage;
        return false;
    }
    if (inlineValue) {
        expected.outcome = Outcome::Usage;
        return false;
    }
    if (*option == "help" || *option == "version") {
        expected.outcome = *option == "help" ? Outcome::Help : Outcome::Version;
        return false;
    }
    (*option == "skip-all" ? expected.options.skipAll : expected.options.keepFirst) = true;
    return true;
}

// A cluster of short options at args[i]; -l takes the rest of the cluster or the next argument.
bool takeShort(const std::vector<std::string> &args, std::size_t &i, Expected &expected)
{
    const std::string &cluster = args[i];
    for (std::size_t j = 1; j < cluster.size(); ++j) {
        switch (cluster[j]) {
        case 's':
            expected.options.skipAll = true;
            break;
        case 'k':
            expected.options.keepFirst = true;
            break;
        case 'l':
            if (j + 1 < cluster.size()) {
                return takeLimit(cluster.substr(j + 1), expected);
            }
            if (i + 1 < args.size()) {
                return takeLimit(args[++i], expected);
            }
            expected.outcome = Outcome::Usage;
            return false;
        default:
            expected.outcome = Outcome::Usage;
            return false;
        }
    }
    return true;
}

// The first help, version or usage error stops the reading; the files are what is left over.
Expected model(const std::vector<std::string> &args)
{
    Expected expected;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (!(arg[1] == '-' ? takeLong(args, i, expected) : takeShort(args, i, expected))) {
            return expected;
        }
    }
    expected.options.paths = files.empty() ? std::vector<std::string>{"-"} : files;
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The conventions modelled above are the default ones, which this variable would change.
    ::unsetenv("POSIXLY_CORRECT");
    // The option parser's own messages would only slow the fuzzer down.
    opterr = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // No input is the bare command; otherwise every NUL byte starts another argument.
    std::vector<std::string> args;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    for (std::size_t start = 0; size > 0 && start <= input.size() && args.size() < 64;) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        args.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    // The parser may reorder the vector and write argv[0]; the strings are copies.
    std::vector<std::string> storage = args;
    std::string program = "fuzz";
    std::vector<char *> argv{program.data()};
    for (std::string &arg : storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    const ordelo::cli::ParseResult parsed =
        ordelo::cli::parseArguments(static_cast<int>(argv.size() - 1), argv.data());
    const Expected expected = model(args);
    FUZZ_CHECK(std::string_view(argv[0]) == ordelo::cli::kProgramName);
    switch (expected.outcome) {
    case Outcome::Usage:
        FUZZ_CHECK(parsed.exitCode == kExitUsage);
        FUZZ_CHECK(parsed.problem == expected.problem);
        FUZZ_CHECK(parsed.output.empty());
        break;
    case Outcome::Help:
        FUZZ_CHECK(parsed.exitCode == kExitOk);
        FUZZ_CHECK(parsed.output.starts_with("Usage: ordelo-cypher [OPTION]... [FILE]...\n"));
        break;
    case Outcome::Version:
        FUZZ_CHECK(parsed.exitCode == kExitOk);
        FUZZ_CHECK(parsed.output.starts_with("ordelo-cypher "));
        break;
    case Outcome::Run:
        FUZZ_CHECK(!parsed.exitCode);
        FUZZ_CHECK(parsed.options.letterLimit == expected.options.letterLimit);
        FUZZ_CHECK(parsed.options.skipAll == expected.options.skipAll);
        FUZZ_CHECK(parsed.options.keepFirst == expected.options.keepFirst);
        FUZZ_CHECK(parsed.options.paths == expected.options.paths);
        break;
    }
    return 0;
}
