#include "cypher_cases.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace ordelo::test {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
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

    RunResult run(const std::vector<std::string> &args, const std::string &input = {}) const
    {
        writeFile(file("stdin"), input);
        const std::string exe = cypherPath();
        std::vector<char *> argv{const_cast<char *>(exe.c_str())};
        for (const std::string &arg : args) {
            argv.push_back(const_cast<char *>(arg.c_str()));
        }
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, file("stdin").c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, file("stdout").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, file("stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);

        RunResult result;
        int status = 0;
        if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
        result.out = readFile(file("stdout"));
        result.err = readFile(file("stderr"));
        return result;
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
        SCOPED_TRACE(c.text + " / " + std::to_string(c.limit) + (c.skipAll ? " skip" : "") +
                     (c.keepFirst ? " keep" : ""));
        const RunResult result = run(optionsOf(c), c.text);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CypherCli, ReadsTheNamedFileOrStandardInputForADash)
{
    writeFile(file("in.txt"), "The quick brown fox");
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    const Case cases[] = {
        {{file("in.txt").string()}, "ignored stdin"},
        {{"--skip-all", file("in.txt").string(), "--keep-first"}, "ignored stdin"},
        {{"-"}, "The quick brown fox"},
        {{}, "The quick brown fox"},
    };
    const std::string expected[] = {"Th qu br fo", "Th qc br fx qc br fx", "Th qu br fo",
                                    "Th qu br fo"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const RunResult result = run(cases[i].args, cases[i].input);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, expected[i]);
    }
}

TEST_F(CypherCli, LetterOptionForms)
{
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "ab cd"},
        {{"--letters", "abc"}, "ab cd"},
        {{"--letters=abc"}, "ab cd"},
        {{"--letters", "3"}, "abc cde"},
        {{"--letters=$4"}, "abcd cdef"},
        {{"--letters= 1"}, "a c"},
        {{"--letters", "1 "}, "ab cd"},
        {{"--letters", "3", "--letters", "1"}, "a c"},
        {{"--letters="}, "ab cd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        const RunResult result = run(c.args, "abcdef cdefgh");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.expected);
    }
}

TEST_F(CypherCli, BytesPassThroughUnchanged)
{
    std::string nonLetters = bytes("\0\r\n\r\n 1.\t");
    for (int byte = 128; byte < 256; ++byte) {
        nonLetters.push_back(static_cast<char>(byte));
    }
    const RunResult plain = run({}, nonLetters);
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.out, nonLetters);

    const RunResult mixed = run({"--letters", "1"}, bytes("ab\0cd\xFF"
                                                          "ef\r\ngh\x80ij\r\n"));
    EXPECT_EQ(mixed.out, bytes("a\0c\xFF"
                               "e\r\ng\x80i\r\n"));
}

TEST_F(CypherCli, UnreadableInputIsReportedWithNothingWritten)
{
    fs::create_directory(file("folder"));
    for (const std::string &path : {file("absent.txt").string(), file("folder").string()}) {
        SCOPED_TRACE(path);
        const RunResult result = run({"--skip-all", path});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "Cannot open file " + path + "\n");
    }
}

TEST_F(CypherCli, WrongUsageExitsWithTwo)
{
    writeFile(file("a"), "a");
    const std::vector<std::string> cases[] = {
        {"--bogus"},
        {"-x"},
        {"--skip"},
        {"--letters"},
        {file("a").string(), file("a").string()},
        {"-", "-"},
        {"--help=1"},
    };
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(args.front());
        const RunResult result = run(args, "abc");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("Usage: ordelo-cypher", 0), 0u) << result.err;
    }
}

TEST_F(CypherCli, HelpAndVersion)
{
    const RunResult help = run({"--help"}, "abc");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: ordelo-cypher [--letters TEXT]", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const RunResult version = run({"--version"}, "abc");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "ordelo-cypher 0.2\n");
}

} // namespace
} // namespace ordelo::test
