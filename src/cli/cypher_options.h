#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordelo::cli {

inline constexpr std::string_view kProgramName = "ordelo-cypher";

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Options {
    std::int32_t letterLimit = 2;
    bool skipAll = false;
    bool keepFirst = false;
    std::vector<std::string> paths;
};

// Either the options to run with, or how to stop at once: after --help or --version with
// kExitOk once output is written, on wrong usage with kExitUsage once problem is said.
struct ParseResult {
    Options options;
    std::optional<int> exitCode;
    // The help or the version text, for standard output.
    std::string_view output;
    // What is wrong; empty when the option parser has already said it on standard error.
    std::string problem;
};

// Reads the command line as getopt_long does (options and files may be mixed, "--" ends the
// options); argv[0] is replaced by the program's name, for the option parser's messages.
// Safe to call more than once in a process.
ParseResult parseArguments(int argc, char **argv);

} // namespace ordelo::cli
