#include "core/cypher.h"
#include "cypher_cases.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace ordelo::test {
namespace {

namespace fs = std::filesystem;

const std::string kTryHelp = "Try 'ordelo-cypher --help' for more information.\n";

struct RunResult {
    int exitCode = -1; // -1 unless the program exited
    int signal = 0;    // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// How the program's standard streams are connected.
struct Streams {
    Streams(std::string in = {}, bool fromPipe = false, std::string out = {})
        : input(std::move(in)), inputFromPipe(fromPipe), outputPath(std::move(out))
    {
    }
    std::string input;
    bool inputFromPipe;     // else a regular file
    std::string outputPath; // empty: a file the test reads back
};

// The tool under test; the environment may point at another build of it.
std::string cypherPath()
{
    const char *path = std::getenv("ORDELO_CYPHER");
    return path != nullptr ? path : ORDELO_CYPHER_PATH;
}

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<char *> argvOf(const std::string &exe, const std::vector<std::string> &args)
{
    std::vector<char *> argv{const_cast<char *>(exe.c_str())};
    for (const std::string &arg : args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

void collectStatus(pid_t pid, RunResult &result)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return;
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

// A text of words, punctuation, blanks and mixed line breaks, about size bytes.
std::string generatedText(std::size_t size)
{
    static const std::string alphabet = "aeiouyAEIOUbcdfghklmnprstzBCDFT   ,.'2\xE9";
    std::string text;
    text.reserve(size + 256);
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    while (text.size() < size) {
        const std::uint32_t length = next() % 200;
        for (std::uint32_t i = 0; i < length; ++i) {
            text.push_back(alphabet[next() % alphabet.size()]);
        }
        text += next() % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// Each test gets its own folder, so the tests may run in parallel.
class CypherCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        m_dir = fs::temp_directory_path() /
                ("ordelo-cli-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(m_dir);
    }

    void TearDown() override { fs::remove_all(m_dir); }

    fs::path file(const std::string &name) const { return m_dir / name; }

    // Runs the tool in the test's folder, with descriptor closedFd (if any) closed.
    RunResult run(const std::vector<std::string> &args, const Streams &streams = {},
                  int closedFd = -1) const
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, m_dir.c_str());
        int pipeFds[2] = {-1, -1};
        if (streams.inputFromPipe) {
            // Small inputs fit in the pipe, so it is filled and closed before the start.
            EXPECT_LT(streams.input.size(), 4096u);
            EXPECT_EQ(pipe(pipeFds), 0);
            EXPECT_EQ(write(pipeFds[1], streams.input.data(), streams.input.size()),
                      static_cast<ssize_t>(streams.input.size()));
            close(pipeFds[1]);
            posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        } else {
            writeFile(file("stdin"), streams.input);
            posix_spawn_file_actions_addopen(&actions, 0, file("stdin").c_str(), O_RDONLY, 0);
        }
        const std::string out =
            streams.outputPath.empty() ? file("stdout").string() : streams.outputPath;
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, file("stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (closedFd >= 0) {
            // Opened above first, so the close cannot fail on a descriptor the test lacks.
            posix_spawn_file_actions_addclose(&actions, closedFd);
        }
        const std::string exe = cypherPath();
        std::vector<char *> argv = argvOf(exe, args);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeFds[0] >= 0) {
            close(pipeFds[0]);
        }
        RunResult result;
        if (spawned == 0) {
            collectStatus(pid, result);
        }
        if (streams.outputPath.empty()) {
            result.out = readFile(file("stdout"));
        }
        result.err = readFile(file("stderr"));
        return result;
    }

    // The exit of a shell command run in the test's folder, with the tool as $CYPHER.
    int shell(const std::string &command) const
    {
        const std::string line =
            "cd '" + m_dir.string() + "' && CYPHER='" + cypherPath() + "' && " + command;
        return std::system(line.c_str());
    }

private:
    fs::path m_dir;
};

std::vector<std::string> optionsOf(const CypherCase &c)
{
    // The smallest limit has no decimal form, only the hexadecimal one.
    const std::string limit = c.limit == INT32_MIN ? "$80000000" : std::to_string(c.limit);
    std::vector<std::string> args{"--letters", limit};
    if (c.skipAll) {
        args.push_back("--skip-all");
    }
    if (c.keepFirst) {
        args.push_back("--keep-first");
    }
    return args;
}

TEST_F(CypherCli, AbbreviatesStandardInputLikeTheEditor)
{
    for (const CypherCase &c : cypherCases()) {
        SCOPED_TRACE(::testing::PrintToString(c));
        for (const bool pipe : {false, true}) {
            const RunResult result = run(optionsOf(c), {c.text, pipe});
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.out, c.expected);
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST_F(CypherCli, OperandsAreReadOneAfterAnotherAsOneText)
{
    // "The qu" and "ick" make one word across the inputs.
    writeFile(file("a"), "The qu");
    writeFile(file("b"), " brown fox");
    writeFile(file("-k"), "The quick brown fox");
    writeFile(file("empty"), "");
    struct Case {
        std::vector<std::string> args;
        Streams streams;
        std::string expected;
    };
    const std::string plain = "Th qu br fo";
    const std::string both = "Th qc br fx qc br fx";
    const Case cases[] = {
        {{"a", "-", "b"}, {"ick"}, plain},
        {{"a", "empty", "-", "empty", "b"}, {"ick", true}, plain},
        {{"-", "-"}, {"The quick brown fox"}, plain},
        {{"-", "-"}, {"The quick brown fox", true}, plain},
        {{}, {"The quick brown fox"}, plain},
        {{"--", "-k"}, {"ignored"}, plain},
        {{"-k"}, {"The quick brown fox"}, "Th qc br fx"},
        {{"a", "--skip-all", "-", "--keep-first", "b"}, {"ick"}, both},
        {{"-sk", "--", "-k"}, {"ignored"}, both},
        {{"-s", "-k"}, {"The quick brown fox", true}, both},
        {{"-s", "-k", "a", "-", "b"}, {"ick", true}, both},
        {{"-s", "-k", "--", "-", "-k"}, {"", true}, both},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult result = run(c.args, c.streams);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CypherCli, BothOptionsOnAFileAfterPartOfItWasRead)
{
    // The second pass starts where the first one did, not at the file's beginning.
    writeFile(file("in"), "skip The quick brown fox");
    ASSERT_EQ(shell("{ head -c 5 >/dev/null; \"$CYPHER\" -s -k; } < in > out"), 0);
    EXPECT_EQ(readFile(file("out")), "Th qc br fx qc br fx");
}

TEST_F(CypherCli, UnreadableInputsAreReportedAndTheOthersStillRead)
{
    writeFile(file("a"), "The qu");
    writeFile(file("b"), "ick brown fox");
    fs::create_directory(file("folder"));
    const std::string absent = "ordelo-cypher: absent.txt: No such file or directory\n";
    const std::string folder = "ordelo-cypher: folder: Is a directory\n";
    struct Case {
        std::vector<std::string> args;
        std::string expectedOut;
        std::string expectedErr;
    };
    const Case cases[] = {
        {{"a", "absent.txt", "b"}, "Th qu br fo", absent},
        {{"a", "folder", "b"}, "Th qu br fo", folder},
        {{"folder", "a", "absent.txt", "b"}, "Th qu br fo", folder + absent},
        {{"-s", "-k", "a", "absent.txt", "b"}, "Th qc br fx qc br fx", absent},
        {{"absent.txt"}, "", absent},
        {{"folder"}, "", folder},
        {{"-s", "-k", "absent.txt"}, "", absent},
        {{"-s", "-k", "folder"}, "", folder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult result = run(c.args, {"stdin"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, c.expectedOut);
        EXPECT_EQ(result.err, c.expectedErr);
    }
}

TEST_F(CypherCli, AFullDiskIsAWriteError)
{
    writeFile(file("in"), "The quick brown fox");
    const std::string full = "ordelo-cypher: write error: No space left on device\n";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {{"in"}, 1, full},        {{"-s", "-k", "in"}, 1, full},
        {{"-s", "-k"}, 1, full},  {{"--help"}, 1, full},
        {{"--version"}, 1, full}, {{"empty"}, 0, ""}, // nothing to write
    };
    writeFile(file("empty"), "");
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult result = run(c.args, {"The quick brown fox", true, "/dev/full"});
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
    }
}

// Reads the first bytes of the tool's output and closes the pipe, as `| head -c N` does; with
// none to read, the pipe's read end is closed before the tool starts.
RunResult readAndClose(const std::vector<std::string> &args, const fs::path &input,
                       const fs::path &errPath, bool ignoreSigpipe, std::size_t bytes)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    if (bytes == 0) {
        close(fds[0]);
        fds[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (fds[0] >= 0) {
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The child keeps an ignored signal ignored; otherwise it gets the default action.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &sigpipe);
    posix_spawnattr_setflags(&attributes, ignoreSigpipe ? 0 : POSIX_SPAWN_SETSIGDEF);
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    const std::string exe = cypherPath();
    std::vector<char *> argv = argvOf(exe, args);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), environ);
    sigaction(SIGPIPE, &previous, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    RunResult result;
    result.out.resize(bytes);
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = read(fds[0], result.out.data() + got, bytes - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    result.out.resize(got);
    if (fds[0] >= 0) {
        close(fds[0]);
    }
    if (spawned == 0) {
        collectStatus(pid, result);
    }
    result.err = readFile(errPath);
    return result;
}

TEST_F(CypherCli, AClosedPipeDownstreamEndsItQuietlyBySigpipe)
{
    // Far more than a pipe and the tool's buffer hold, so it is still writing at the close.
    const std::string text = generatedText(std::size_t{8} << 20);
    writeFile(file("big"), text);
    struct Case {
        std::vector<std::string> args;
        std::size_t bytesRead;
    };
    const Case cases[] = {
        {{file("big")}, 10},
        {{"-s", "-k", file("big")}, 10},
        {{"-s", "-k", "-"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " after " + std::to_string(c.bytesRead));
        const RunResult result =
            readAndClose(c.args, file("big"), file("stderr"), false, c.bytesRead);
        EXPECT_EQ(result.out.size(), c.bytesRead);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.signal, SIGPIPE);
    }
}

TEST_F(CypherCli, WithSigpipeIgnoredAGoneReaderIsAWriteError)
{
    writeFile(file("big"), generatedText(std::size_t{8} << 20));
    writeFile(file("empty"), "");
    const std::string big = file("big");
    // Every way out: streamed, both passes over a file read twice, both through the spool, and
    // the help and version texts; the reader leaves before the start or after ten bytes (the
    // texts are too short for the latter: the pipe takes them whole).
    struct Case {
        std::vector<std::string> args;
        std::size_t bytesRead;
    };
    const Case cases[] = {
        {{big}, 0},
        {{big}, 10},
        {{"-"}, 0},
        {{"-s", "-k", big}, 0},
        {{"-s", "-k", big}, 10},
        {{"-s", "-k", big, file("empty")}, 0},
        {{"-s", "-k", big, file("empty")}, 10},
        {{"--help"}, 0},
        {{"--version"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " after " + std::to_string(c.bytesRead));
        const RunResult result = readAndClose(c.args, big, file("stderr"), true, c.bytesRead);
        EXPECT_EQ(result.out.size(), c.bytesRead);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "ordelo-cypher: write error: Broken pipe\n");
    }
}

TEST_F(CypherCli, ClosedStandardDescriptorsAreNeitherTakenNorSuccess)
{
    writeFile(file("a"), "The qu");
    writeFile(file("b"), " brown fox");
    writeFile(file("empty"), "");
    const std::string noInput = "ordelo-cypher: -: Bad file descriptor\n";
    const std::string noOutput = "ordelo-cypher: write error: Bad file descriptor\n";
    const std::string fox = "The quick brown fox";
    struct Case {
        int closedFd;
        std::vector<std::string> args;
        Streams streams;
        int exitCode;
        std::string out;
        std::string err;
    };
    // With -s -k the spool is opened first and would take the closed descriptor: as input it
    // reads nothing, as output it swallows the text, as error output it puts the message into
    // the text.  Without them a file the tool reads may take it.
    const Case cases[] = {
        {0, {}, {fox}, 1, "", noInput},
        {0, {"-s", "-k"}, {fox}, 1, "", noInput},
        {0, {"a", "-", "b"}, {fox}, 1, "Th qu br fo", noInput},
        {0, {"-s", "-k", "a", "-", "b"}, {fox}, 1, "Th q br fx q br fx", noInput},
        {1, {}, {fox}, 1, "", noOutput},
        {1, {"-s", "-k"}, {fox, true}, 1, "", noOutput},
        {1, {"-s", "-k", "a", "b"}, {fox}, 1, "", noOutput},
        {1, {"a"}, {fox}, 1, "", noOutput},
        {1, {"--version"}, {fox}, 1, "", noOutput},
        {1, {"empty"}, {fox}, 0, "", ""}, // nothing to write
        {2, {"a", "absent", "b"}, {fox}, 1, "Th qu br fo", ""},
        {2, {"-s", "-k", "a", "absent", "b"}, {fox}, 1, "Th q br fx q br fx", ""},
        {2, {"-s", "-k"}, {fox, true}, 0, "Th qc br fx qc br fx", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("descriptor " + std::to_string(c.closedFd) + " closed, " +
                     ::testing::PrintToString(c.args));
        const RunResult result = run(c.args, c.streams, c.closedFd);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(CypherCli, WrongUsageNamesTheProblemAndExitsWithTwo)
{
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    const Case cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"--letters"}, "option '--letters' requires an argument"},
        {{"-l"}, "option requires an argument -- 'l'"},
        {{"--help=1"}, "option '--help' doesn't allow an argument"},
        {{"--skip-all=yes"}, "option '--skip-all' doesn't allow an argument"},
        {{"-s", "--bogus", "--help"}, "unrecognized option '--bogus'"},
        {{"--letters", "abc"}, "invalid number of letters: 'abc'"},
        {{"--letters="}, "invalid number of letters: ''"},
        {{"-l", "1 "}, "invalid number of letters: '1 '"},
        {{"-l\t1"}, "invalid number of letters: '\t1'"},
        {{"--lett=0x10"}, "invalid number of letters: '0x10'"},
        {{"-l", "-2147483648"}, "invalid number of letters: '-2147483648'"},
        {{"-l", "$100000000"}, "invalid number of letters: '$100000000'"},
        {{"-l", "-$5"}, "invalid number of letters: '-$5'"},
        {{"-l", "+"}, "invalid number of letters: '+'"},
        {{"-l", "5", "-l", "x"}, "invalid number of letters: 'x'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult result = run(c.args, {"abc"});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "ordelo-cypher: " + c.problem + "\n" + kTryHelp);
    }
}

TEST_F(CypherCli, LetterLimitForms)
{
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "ab cd"},
        {{"--letters", "3"}, "abc cde"},
        {{"--letters=$4"}, "abcd cdef"},
        {{"--letters= 1"}, "a c"},
        {{"-l3"}, "abc cde"},
        {{"-l", "+3"}, "abc cde"},
        {{"--let", "1"}, "a c"},
        {{"-sl", "$a"}, "bcdf cdfgh"},
        {{"-l", "3", "--letters", "1"}, "a c"},
        {{"-l", "-3"}, " "},
        {{"-l", "$FFFFFFFF"}, " "},
        {{"-l", "$80000000"}, " "},
        {{"-l", "2147483647"}, "abcdef cdefgh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult result = run(c.args, {"abcdef cdefgh"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CypherCli, BytesPassThroughUnchanged)
{
    std::string nonLetters = bytes("\0\r\n\r\n 1.\t");
    for (int byte = 128; byte < 256; ++byte) {
        nonLetters.push_back(static_cast<char>(byte));
    }
    const RunResult plain = run({}, {nonLetters});
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out, nonLetters);

    const RunResult mixed = run({"--letters", "1"}, {bytes("ab\0cd\xFF"
                                                           "ef\r\ngh\x80ij\r\n")});
    EXPECT_EQ(mixed.out, bytes("a\0c\xFF"
                               "e\r\ng\x80i\r\n"));
}

TEST_F(CypherCli, HelpAndVersion)
{
    for (const std::string option : {"--help", "--he"}) {
        const RunResult help = run({"-s", option, "--bogus"}, {"abc"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind("Usage: ordelo-cypher [OPTION]... [FILE]...\n", 0), 0u)
            << help.out;
        EXPECT_NE(help.out.find("--letters=N"), std::string::npos);
        EXPECT_EQ(help.err, "");
    }
    const RunResult version = run({"--version"}, {"abc"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "ordelo-cypher 0.2\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(CypherCli, TheManualPageHasEveryOptionOfTheHelp)
{
    const RunResult help = run({"--help"});
    // Options as the help lists them, at the start of their lines.
    std::set<std::string> options;
    const std::regex optionLine(R"(^ +(-[a-z])?,? *(--[a-z-]+))");
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, optionLine)) {
            if (match[1].matched) {
                options.insert(match[1]);
            }
            options.insert(match[2]);
        }
    }
    EXPECT_EQ(options, (std::set<std::string>{"-l", "--letters", "-s", "--skip-all", "-k",
                                              "--keep-first", "--help", "--version"}));
    // The page writes a hyphen as \- so that it is not a typesetter's dash.
    const std::string page =
        std::regex_replace(readFile(ORDELO_CYPHER_MANUAL), std::regex(R"(\\-)"), "-");
    ASSERT_FALSE(page.empty());
    for (const std::string &option : options) {
        SCOPED_TRACE(option);
        EXPECT_TRUE(std::regex_search(page, std::regex("(^|[^-a-z])" + option + "([^-a-z]|$)")));
    }
}

// UTF-16 as the tests write it, without a mark: each unit's two bytes in the order's way.
std::string unitBytes(std::u16string_view units, bool little)
{
    std::string out;
    for (const char16_t unit : units) {
        const auto low = static_cast<char>(unit & 0xFF);
        const auto high = static_cast<char>(unit >> 8);
        out += little ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

std::string markOf(bool little)
{
    return little ? "\xFF\xFE" : "\xFE\xFF";
}

struct CypherOptions {
    std::vector<std::string> args;
    std::int32_t limit = 2;
    bool skipAll = false;
    bool keepFirst = false;
};

const CypherOptions kOptionSets[] = {
    {{}},
    {{"-l", "3"}, 3},
    {{"-k"}, 2, false, true},
    {{"-s", "-k"}, 2, true, true},
    {{"-s", "-k", "-l", "1"}, 1, true, true},
};

core::FixedSettings settingsOf(const CypherOptions &options)
{
    return {options.limit, options.skipAll, options.keepFirst};
}

// What the filter gives for bytes it does not take as UTF-16: the transform over them as they
// are, line breaks included.
std::string bytesModel(const std::string &input, const CypherOptions &options)
{
    return *core::cypherize(std::string_view(input), settingsOf(options), core::NoCheckpoint{});
}

// The editor's Cypher result for a UTF-16 document of these units, saved: the transform reads
// the text with every line break (CR LF, LF, CR) as CR LF and without U+0000, and Save writes
// the mark and the result's units.  Only ASCII letters are letters in units as in UTF-8, so the
// transform over units is the transform over their UTF-8.  A byte left after the last unit comes
// last.
std::string utf16Model(std::u16string_view units, bool little, const CypherOptions &options,
                       std::optional<char> odd = std::nullopt)
{
    std::u16string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        // The editor holds no U+0000.
        if (units[i] == u'\0') {
            continue;
        }
        if (units[i] != u'\r' && units[i] != u'\n') {
            text += units[i];
            continue;
        }
        text += u"\r\n";
        if (units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') {
            ++i;
        }
    }
    const auto result =
        core::cypherize(std::u16string_view(text), settingsOf(options), core::NoCheckpoint{});
    return markOf(little) + unitBytes(*result, little) + (odd ? std::string(1, *odd) : "");
}

struct Utf16Text {
    std::string name;
    std::u16string units;
    std::optional<char> odd; // a byte after the units
    bool utf16;              // what the editor finds, reading it as a file
};

std::vector<Utf16Text> utf16Texts()
{
    // U+6162 and U+4142 are "ab" and "AB" as bytes, U+1F600 a pair, U+00E9 and U+0141 letters
    // that are not ASCII.
    const std::u16string astral = u"caf\u00E9 \U0001F600abc \u6162\u4142cd\U0001F600ef \u0141odz";
    std::u16string lone = u"ab";
    lone += char16_t{0xD800};
    lone += u"cd ef";
    lone += char16_t{0xDC00};
    lone += u"gh";
    std::u16string loneAtEnd = u"abc def";
    loneAtEnd += char16_t{0xD83D};
    return {
        {"CR LF", u"The quick\r\nbrown fox\r\n", {}, true},
        {"LF", u"The quick\nbrown fox\n", {}, true},
        {"CR", u"The quick\rbrown\r\rfox\r", {}, true},
        {"mixed, no break at the end", u"\r\nab\n\rcd\r\r\nef gh", {}, true},
        // With two passes the LF that starts the second does not join the CR that ends the first.
        {"LF first, CR last", u"\nab cd\r", {}, true},
        {"astral and non-ASCII", astral, {}, true},
        {"odd length", u"The quick brown", 'x', false},
        {"unpaired surrogates", lone, {}, false},
        {"high surrogate at the end", loneAtEnd, {}, false},
        {"mark alone", u"", {}, true},
        {"mark and a CR", u"\r", {}, true},
        {"U+0000 left out", std::u16string(u"\0ab\0cd ef\0\r\n", 11), {}, true},
    };
}

TEST_F(CypherCli, Utf16IsAbbreviatedAndWrittenBackAsTheEditorSavesItsCypher)
{
    for (const Utf16Text &text : utf16Texts()) {
        for (const bool little : {true, false}) {
            const std::string input = markOf(little) + unitBytes(text.units, little) +
                                      (text.odd ? std::string(1, *text.odd) : "");
            writeFile(file("in"), input);
            for (const CypherOptions &options : kOptionSets) {
                const std::string asUtf16 = utf16Model(text.units, little, options, text.odd);
                const std::string asFile = text.utf16 ? asUtf16 : bytesModel(input, options);
                // A pipe is read once, so its mark decides.
                struct Way {
                    std::string name;
                    std::vector<std::string> args;
                    bool pipe;
                    std::string expected;
                };
                std::vector<std::string> withFile = options.args;
                withFile.push_back("in");
                const Way ways[] = {
                    {"FILE", withFile, false, asFile},
                    {"regular standard input", options.args, false, asFile},
                    {"pipe", options.args, true, asUtf16},
                };
                for (const Way &way : ways) {
                    SCOPED_TRACE(text.name + (little ? ", LE, " : ", BE, ") + way.name + " " +
                                 ::testing::PrintToString(options.args));
                    const RunResult result = run(way.args, {input, way.pipe});
                    EXPECT_EQ(result.exitCode, 0);
                    EXPECT_EQ(result.out, way.expected);
                    EXPECT_EQ(result.err, "");
                }
            }
        }
    }
}

TEST_F(CypherCli, TheMarkAtTheStartOfTheJoinedInputDecides)
{
    const auto le = [](std::u16string_view units) { return unitBytes(units, true); };
    const std::string mark = markOf(true);
    writeFile(file("a"), mark + le(u"The qu"));
    writeFile(file("b"), le(u"ick brown\r"));
    writeFile(file("marked"), mark + le(u"fox"));
    writeFile(file("odd"), le(u" fox") + "y");
    writeFile(file("ff"), "\xFF");
    writeFile(file("fe"), "\xFE" + le(u"The quick"));
    writeFile(file("ascii"), "ab");
    writeFile(file("empty"), "");
    fs::create_directory(file("folder"));
    const CypherOptions plain{};
    const CypherOptions both{{}, 2, true, true};
    const std::string odd = mark + le(u"The qu") + le(u" fox") + "y";
    struct Case {
        std::vector<std::string> args;
        Streams streams;
        std::string expected;
        std::string err;
    };
    const Case cases[] = {
        {{"a", "b"}, {}, utf16Model(u"The quick brown\r", true, plain), ""},
        // A second mark is a character of the text, as in what cat gives.
        {{"a", "marked"}, {}, utf16Model(u"The qu\uFEFFfox", true, plain), ""},
        {{"empty", "ff", "fe"}, {}, utf16Model(u"The quick", true, plain), ""},
        {{"ff", "-"}, {"\xFE" + le(u"The quick"), true}, utf16Model(u"The quick", true, plain), ""},
        // Regular files are read ahead, so an odd length anywhere makes them bytes...
        {{"a", "odd"}, {}, bytesModel(odd, plain), ""},
        {{"a", "-"}, {le(u" fox") + "y"}, bytesModel(odd, plain), ""},
        {{"-s", "-k", "a", "odd"}, {}, bytesModel(odd, both), ""},
        // ... while a pipe can only be read once.
        {{"a", "-"}, {le(u" fox") + "y", true}, utf16Model(u"The qu fox", true, plain, 'y'), ""},
        {{"a", "-", "-"}, {le(u"ick brown\r")}, utf16Model(u"The quick brown\r", true, plain), ""},
        {{"ascii", "a"}, {}, bytesModel("ab" + mark + le(u"The qu"), plain), ""},
        {{"a", "absent", "b"},
         {},
         utf16Model(u"The quick brown\r", true, plain),
         "ordelo-cypher: absent: No such file or directory\n"},
        {{"a", "folder", "b"},
         {},
         utf16Model(u"The quick brown\r", true, plain),
         "ordelo-cypher: folder: Is a directory\n"},
        {{"-s", "-k", "a", "b"}, {}, utf16Model(u"The quick brown\r", true, both), ""},
        {{"-s", "-k", "-"},
         {mark + le(u"The quick"), true},
         utf16Model(u"The quick", true, both),
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const RunResult result = run(c.args, c.streams);
        EXPECT_EQ(result.exitCode, c.err.empty() ? 0 : 1);
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.err, c.err);
    }
}

// Words, punctuation, every kind of line break and characters of one, two and three UTF-8
// bytes and of two units, about size units.
std::u16string generatedUnits(std::size_t size)
{
    static const std::u16string alphabet = u"aeiouAEIbcdfghkmnprstBCDT   ,.2\u00E9\u6162\U0001F600";
    const std::u16string breaks[] = {u"\r\n", u"\n", u"\r"};
    std::u16string units;
    std::uint32_t state = 54321;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    while (units.size() < size) {
        const std::uint32_t length = next() % 300;
        for (std::uint32_t i = 0; i < length; ++i) {
            const std::size_t at = next() % (alphabet.size() - 1);
            // The pair at the end goes whole.
            units += alphabet.substr(at, at + 2 == alphabet.size() ? 2 : 1);
        }
        units += breaks[next() % 3];
    }
    return units;
}

TEST_F(CypherCli, LargeUtf16IsReadAcrossEveryBufferBoundary)
{
    // A pair cut by the first read, and so by the first scan piece: its high half is the last
    // unit of the first 256 KiB (the mark is the first unit).
    constexpr std::size_t kCut = (std::size_t{256} << 10) / 2 - 2;
    std::u16string units = generatedUnits(std::size_t{1} << 20);
    units.replace(kCut - 1, 4, u"a\U0001F600b");
    std::u16string broken = units;
    broken[kCut + 1] = u'a';
    struct Case {
        std::string name;
        std::u16string units;
        std::optional<char> odd;
        bool utf16;
    };
    const Case cases[] = {
        {"pair across the first read", units, {}, true},
        {"high half alone at the end of the first read", broken, {}, false},
        {"odd length", units, 'z', false},
    };
    for (const Case &c : cases) {
        for (const bool little : {true, false}) {
            const std::string input =
                markOf(little) + unitBytes(c.units, little) + (c.odd ? std::string(1, *c.odd) : "");
            writeFile(file("in"), input);
            for (const CypherOptions &options : {kOptionSets[0], kOptionSets[3]}) {
                SCOPED_TRACE(c.name + (little ? ", LE " : ", BE ") +
                             ::testing::PrintToString(options.args));
                std::string args;
                for (const std::string &arg : options.args) {
                    args += " " + arg;
                }
                ASSERT_EQ(shell("\"$CYPHER\"" + args + " in > file-out"), 0);
                ASSERT_EQ(shell("cat in | \"$CYPHER\"" + args + " > pipe-out"), 0);
                const std::string asUtf16 = utf16Model(c.units, little, options, c.odd);
                EXPECT_TRUE(readFile(file("file-out")) ==
                            (c.utf16 ? asUtf16 : bytesModel(input, options)));
                EXPECT_TRUE(readFile(file("pipe-out")) == asUtf16);
            }
        }
    }
}

TEST_F(CypherCli, PiecesUnderGnuParallelGiveTheSameBytesExceptWithBothOptions)
{
    ASSERT_EQ(shell("command -v parallel >/dev/null"), 0) << "GNU parallel is not installed";
    writeFile(file("text"), generatedText(std::size_t{20} << 20));
    struct Case {
        std::string options;
        bool same;
    };
    const Case cases[] = {
        {"", true},
        {"--skip-all", true},
        {"--keep-first", true},
        // The second pass needs the whole text; each piece has its own.
        {"--skip-all --keep-first", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(shell("\"$CYPHER\" " + c.options + " text > one"), 0);
        ASSERT_EQ(shell("parallel --will-cite --pipe -k --block 1M \"$CYPHER\" " + c.options +
                        " < text > pieces"),
                  0);
        const std::string one = readFile(file("one"));
        ASSERT_FALSE(one.empty());
        EXPECT_EQ(readFile(file("pieces")) == one, c.same);
    }
}

} // namespace
} // namespace ordelo::test
