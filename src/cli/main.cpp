#include "core/cypher.h"
#include "core/letter_limit.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

constexpr std::string_view kUsage =
    "Usage: ordelo-cypher [--letters TEXT] [--skip-all] [--keep-first] [FILE]\n";

constexpr std::string_view kHelp =
    "Abbreviates the words of FILE, or of standard input when FILE is absent or \"-\",\n"
    "and writes the result to standard output.\n"
    "\n"
    "  --letters TEXT  letters kept per word (decimal, or '$' and hexadecimal; default 2)\n"
    "  --skip-all      keep consonants only\n"
    "  --keep-first    keep consonants and a word's leading vowel\n"
    "  --help          show this help and exit\n"
    "  --version       show the version and exit\n";

constexpr std::string_view kVersion = "ordelo-cypher 0.2\n";

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Options {
    std::string letters = "2";
    bool skipAll = false;
    bool keepFirst = false;
    std::optional<std::string> path;
};

// Either the options to run with, or the exit code to leave with at once.
struct ParseResult {
    Options options;
    std::optional<int> exitCode;
};

bool writeAll(std::FILE *stream, std::string_view bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
           std::fflush(stream) == 0;
}

int usageError()
{
    writeAll(stderr, kUsage);
    return kExitUsage;
}

int printAndExit(std::string_view text)
{
    return writeAll(stdout, text) ? kExitOk : kExitFailure;
}

ParseResult parseArguments(int argc, char **argv)
{
    ParseResult parsed;
    Options &options = parsed.options;
    constexpr std::string_view lettersEq = "--letters=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            parsed.exitCode = printAndExit(std::string(kUsage) + "\n" + std::string(kHelp));
        } else if (arg == "--version") {
            parsed.exitCode = printAndExit(kVersion);
        } else if (arg == "--skip-all") {
            options.skipAll = true;
        } else if (arg == "--keep-first") {
            options.keepFirst = true;
        } else if (arg == "--letters" && i + 1 < argc) {
            options.letters = argv[++i];
        } else if (arg.starts_with(lettersEq)) {
            options.letters = arg.substr(lettersEq.size());
        } else if ((arg.starts_with('-') && arg != "-") || options.path) {
            parsed.exitCode = usageError();
        } else {
            options.path = std::string(arg);
        }
        if (parsed.exitCode) {
            break;
        }
    }
    return parsed;
}

// Reads the whole stream, expecting about sizeHint bytes; false on a read error.
bool readAll(std::FILE *stream, std::string &bytes, std::size_t sizeHint)
{
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    // One byte more than expected lets a file be read, end included, in a single call.
    std::size_t chunk = std::max(sizeHint + 1, kChunk);
    std::size_t size = 0;
    for (;;) {
        bytes.resize(size + chunk);
        const std::size_t got = std::fread(bytes.data() + size, 1, chunk, stream);
        size += got;
        if (got < chunk) {
            break;
        }
        chunk = kChunk;
    }
    bytes.resize(size);
    return std::ferror(stream) == 0;
}

// The length of a regular file, to size the buffer; 0 for anything else, such as a pipe.
std::size_t fileLength(std::FILE *file)
{
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        return 0;
    }
    return static_cast<std::size_t>(info.st_size);
}

// Reads the input named on the command line; false when it cannot be read.
bool readInput(const std::optional<std::string> &path, std::string &bytes)
{
    if (!path || *path == "-") {
        return readAll(stdin, bytes, 0);
    }
    std::FILE *file = std::fopen(path->c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = readAll(file, bytes, fileLength(file));
    std::fclose(file);
    return ok;
}

int run(const Options &options)
{
    std::string input;
    if (!readInput(options.path, input)) {
        std::fprintf(stderr, "Cannot open file %s\n", options.path ? options.path->c_str() : "-");
        return kExitFailure;
    }
    const ordelo::core::FixedSettings settings{
        ordelo::core::letterLimitFromText(std::string_view(options.letters)), options.skipAll,
        options.keepFirst};
    const auto result =
        ordelo::core::cypherize(std::string_view(input), settings, ordelo::core::NoCheckpoint{});
    if (!writeAll(stdout, *result)) {
        std::fputs("Cannot write the output\n", stderr);
        return kExitFailure;
    }
    return kExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    const ParseResult parsed = parseArguments(argc, argv);
    if (parsed.exitCode) {
        return *parsed.exitCode;
    }
    return run(parsed.options);
}
