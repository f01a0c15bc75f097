// Reading a file into a text buffer and saving a snapshot back: the kinds a file opens as (UTF-16
// files decoded as read and encoded back on save), line breaks written as CR LF, the NUL bytes
// left out and counted, files that are not regular or too large for memory, the memory an open
// takes at its peak and keeps (files that grow, never end or are mostly NUL), and texts that
// stay as read whatever happens to the file or the document afterwards.

#include "TextBytes.h"
#include "core/text/document.h"
#include "core/text/document_file.h"
#include "core/text/memory_rule.h"
#include "core/utf16.h"
#include "utf8_model.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ordelo::core {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using test::bytes;
using test::readFile;
using test::writeFile;

constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// UTF-16 units as the bytes of an order, without a mark; and a file of them, with one.
std::string unitBytes(ByteOrder order, std::u16string_view units)
{
    std::string out(2 * units.size(), '\0');
    const std::size_t first = order == ByteOrder::Little ? 0 : 1;
    for (std::size_t i = 0; i < units.size(); ++i) {
        out[2 * i + first] = static_cast<char>(units[i] & 0xFF);
        out[2 * i + 1 - first] = static_cast<char>(units[i] >> 8);
    }
    return out;
}

std::string utf16File(ByteOrder order, std::u16string_view units)
{
    return std::string(order == ByteOrder::Little ? "\xFF\xFE" : "\xFE\xFF") +
           unitBytes(order, units);
}

// Well-formed UTF-8 as UTF-16 units, and back, the long way.
std::u16string unitsOf(std::string_view utf8)
{
    std::u16string units;
    const bool valid = test::decodeUtf8Model(utf8, [&units](char32_t code) {
        if (code < 0x10000) {
            units += static_cast<char16_t>(code);
        } else {
            units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    });
    EXPECT_TRUE(valid);
    return units;
}

std::string utf8Of(std::u16string_view units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t code = units[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size()) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00u);
        }
        ordelo::test::encodeUtf8Model(code, out);
    }
    return out;
}

// A buffer holding UTF-8 as a document of kind, as an open or the Cypher makes one.
TextBuffer bufferOf(TextKind kind, std::string_view utf8)
{
    ByteBlock block = ByteBlock::allocate(utf8.size());
    std::copy(utf8.begin(), utf8.end(), block.data());
    return TextBuffer::adopt(std::move(block), utf8.size(), kind);
}

// Everything a source gives, from where it stands to its end.
std::string drain(ByteSource &source, std::size_t *largestPiece = nullptr)
{
    std::string out;
    for (std::string_view piece = source.next(); !piece.empty(); piece = source.next()) {
        out += piece;
        if (largestPiece != nullptr) {
            *largestPiece = std::max(*largestPiece, piece.size());
        }
    }
    return out;
}

// Text of letters with line breaks of every kind at random places, lone CRs and LFs included.
std::string mixedText(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size);
    const char *const breaks[] = {"\n", "\r", "\r\n", "\n\r", "\r\r\n"};
    while (text.size() < size) {
        text.append(random() % 90, static_cast<char>('a' + random() % 26));
        text += breaks[random() % 5];
    }
    return text;
}

class DocumentFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("ordelo-document-file-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        availableMemoryOverride().reset();
        fs::remove_all(m_folder);
    }

    fs::path file(const std::string &name, const std::string &content) const
    {
        fs::path path = m_folder / name;
        writeFile(path, content);
        return path;
    }

    // The bytes a save of what path reads as writes.
    std::string savedBytes(const fs::path &path) const
    {
        const fs::path out = m_folder / "saved.txt";
        saveDocument(out, readTextFile(path).text());
        return readFile(out);
    }

    fs::path m_folder;
};

// The failure a read of path meets, if any.
std::optional<ReadFailure> readFailure(const std::string &path)
{
    try {
        readTextFile(path);
    } catch (const ReadFailure &failure) {
        return failure;
    }
    return std::nullopt;
}

TEST_F(DocumentFile, KindsAndHeldBytesAreDecidedAfterNulBytesGo)
{
    struct Case {
        std::string file;
        TextKind kind;
        std::string held;
    };
    const Case cases[] = {
        {"", TextKind::EightBit, ""},
        {"plain text\r\n", TextKind::EightBit, "plain text\r\n"},
        {"caf\xC3\xA9\n", TextKind::Utf8, "caf\xC3\xA9\n"},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9",
         TextKind::Utf8WithBom, "caf\xC3\xA9"},
        // The mark alone is a multi-byte sequence: a UTF-8 document with no text.
        {"\xEF\xBB\xBF", TextKind::Utf8WithBom, ""},
        // A second mark is text.
        {"\xEF\xBB\xBF\xEF\xBB\xBF", TextKind::Utf8WithBom, "\xEF\xBB\xBF"},
        {"caf\xE9\n", TextKind::EightBit, "caf\xE9\n"},
        {"\x93quoted\x94", TextKind::EightBit, "\x93quoted\x94"},
        {"a\xF0\x9F\x98\x80z", TextKind::Utf8, "a\xF0\x9F\x98\x80z"},
        {bytes("a\0b\0"), TextKind::EightBit, "ab"},
        // NUL bytes go first, so a sequence they cut in two is whole again.
        {bytes("\xC3\0\xA9"), TextKind::Utf8, "\xC3\xA9"},
        {bytes("\0\0\0"), TextKind::EightBit, ""},
        // The separators and noncharacters are held as they came, like any character.
        {"one\xE2\x80\xA8two\xC3\xA9", TextKind::Utf8, "one\xE2\x80\xA8two\xC3\xA9"},
        {"\xEF\xB7\x90", TextKind::Utf8, "\xEF\xB7\x90"},
        {"\xED\xA0\x80", TextKind::EightBit, "\xED\xA0\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.file));
        const TextBuffer buffer = readTextFile(file("kind.txt", c.file));
        EXPECT_EQ(buffer.kind(), c.kind);
        EXPECT_EQ(buffer.text().bytes(), c.held);
    }
}

TEST_F(DocumentFile, TheByteOrderMarkStaysOutOfTheTextAndIsWrittenBack)
{
    const fs::path path = file("marked.txt", "\xEF\xBB\xBFn\xC3\xA9\r\nw");
    const TextBuffer buffer = readTextFile(path);
    EXPECT_EQ(buffer.text().text(), "n\xC3\xA9\r\nw");
    EXPECT_EQ(buffer.text().charCount(), 5u);
    EXPECT_EQ(savedBytes(path), "\xEF\xBB\xBFn\xC3\xA9\r\nw");
    // A file without one gets none.
    EXPECT_EQ(savedBytes(file("bare.txt", "n\xC3\xA9")), "n\xC3\xA9");
}

TEST_F(DocumentFile, EveryLineBreakIsSavedAsCrLfAndNothingIsAdded)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\n\rb\r\r\nc", "a\r\n\r\nb\r\n\r\nc"},
        {"\n", "\r\n"},
        {"\r", "\r\n"},
        {"no break", "no break"},
        {"\xC3\xA9\n\xC3\xA9\r", "\xC3\xA9\r\n\xC3\xA9\r\n"},
    };
    for (const auto &[content, saved] : cases) {
        SCOPED_TRACE(::testing::PrintToString(content));
        EXPECT_EQ(savedBytes(file("breaks.txt", content)), saved);
    }
}

TEST_F(DocumentFile, UtfEightWithCrLfBreaksIsWrittenBackByteForByte)
{
    std::string content;
    for (int i = 0; content.size() < 3 * kMebibyte; ++i) {
        content += "line " + std::to_string(i) + " \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
        content += "\r\n";
    }
    const fs::path path = file("utf8.txt", content);
    EXPECT_EQ(readTextFile(path).kind(), TextKind::Utf8);
    EXPECT_TRUE(savedBytes(path) == content);
}

TEST_F(DocumentFile, ThePiecesAreTheTextOfAnEditedSnapshotInBoundedSizes)
{
    // Several megabytes of breaks of every kind, cut by edits into many pieces, some cuts
    // between the CR and the LF of a pair; the text the snapshot reads is the reference.
    TextBuffer buffer = TextBuffer::fromBytes(mixedText(5 * kMebibyte, 7));
    std::mt19937 random(11);
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t at = random() % buffer.text().size();
        buffer.insert(at, i % 3 == 0 ? "\n" : (i % 3 == 1 ? "\r" : "xy"));
    }
    const TextSnapshot snapshot = buffer.snapshot();
    SnapshotBytes source(snapshot);
    std::size_t largest = 0;
    EXPECT_TRUE(drain(source, &largest) == snapshot.text());
    EXPECT_LE(largest, 2 * kMebibyte);
    // Nothing but lone LFs is the worst case for a piece's size.
    SnapshotBytes breaks(TextBuffer::fromBytes(std::string(3 * kMebibyte, '\n')).snapshot());
    largest = 0;
    EXPECT_EQ(drain(breaks, &largest).size(), 6 * kMebibyte);
    EXPECT_LE(largest, 2 * kMebibyte);
}

TEST_F(DocumentFile, RewindStartsAgainFromTheMark)
{
    const TextBuffer buffer = TextBuffer::fromBytes("\xEF\xBB\xBF" + mixedText(3 * kMebibyte, 3));
    SnapshotBytes source(buffer.snapshot());
    const std::string whole = drain(source);
    EXPECT_TRUE(whole.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(whole.size(), 3 + buffer.text().textSize());
    EXPECT_TRUE(source.next().empty());
    source.rewind();
    EXPECT_TRUE(drain(source) == whole);
    // Partway, including after a CR that ended a piece.
    source.rewind();
    source.next();
    source.next();
    source.rewind();
    EXPECT_TRUE(drain(source) == whole);
}

TEST_F(DocumentFile, TheNulBytesLeftOutAreCounted)
{
    const std::pair<std::string, std::uint64_t> cases[] = {
        {"", 0},
        {"plain text\r\n", 0},
        {bytes("a\0b\0"), 2},
        {bytes("\0\0\0"), 3},
        {bytes("\xC3\0\xA9"), 1},
        {bytes("\0\xEF\xBB\xBF\0caf\xC3\xA9\0"), 3},
        {bytes("\x93\0\x94"), 1},
    };
    for (const auto &[content, dropped] : cases) {
        SCOPED_TRACE(::testing::PrintToString(content));
        std::uint64_t counted = 99;
        readTextFile(file("nul.txt", content), &counted);
        EXPECT_EQ(counted, dropped);
    }
}

// The byte order of a UTF-16 kind.
ByteOrder orderOf(TextKind kind)
{
    return kind == TextKind::Utf16Le ? ByteOrder::Little : ByteOrder::Big;
}

TEST_F(DocumentFile, Utf16FilesOpenAsTheirTextAndSaveAsTheyCame)
{
    struct Case {
        const char *name;
        std::string file;
        TextKind kind;
        std::string held;
        std::uint64_t dropped;
        std::string saved; // by a save with no edit
    };
    const auto le = [](std::u16string_view units) { return utf16File(ByteOrder::Little, units); };
    const auto be = [](std::u16string_view units) { return utf16File(ByteOrder::Big, units); };
    const Case cases[] = {
        {"little-endian CR LF", le(u"one\r\ntwo\r\n"), TextKind::Utf16Le, "one\r\ntwo\r\n", 0,
         le(u"one\r\ntwo\r\n")},
        {"big-endian CR LF", be(u"one\r\ntwo"), TextKind::Utf16Be, "one\r\ntwo", 0,
         be(u"one\r\ntwo")},
        {"LF", le(u"a\nb\n"), TextKind::Utf16Le, "a\nb\n", 0, le(u"a\r\nb\r\n")},
        {"CR", be(u"a\rb\r"), TextKind::Utf16Be, "a\rb\r", 0, be(u"a\r\nb\r\n")},
        {"every break", le(u"a\n\rb\r\r\nc"), TextKind::Utf16Le, "a\n\rb\r\r\nc", 0,
         le(u"a\r\n\r\nb\r\n\r\nc")},
        {"accent and ideographs", be(u"caf\u00E9 \u65E5\u672C\r\n"), TextKind::Utf16Be,
         "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\r\n", 0, be(u"caf\u00E9 \u65E5\u672C\r\n")},
        {"little-endian astral", le(u"a\U0001F600z"), TextKind::Utf16Le, "a\xF0\x9F\x98\x80z", 0,
         le(u"a\U0001F600z")},
        {"big-endian astral", be(u"\U0001F600\U0010FFFF"), TextKind::Utf16Be,
         "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", 0, be(u"\U0001F600\U0010FFFF")},
        {"separators and noncharacters", le(u"\u2028\uFFFF\uFDD0"), TextKind::Utf16Le,
         "\xE2\x80\xA8\xEF\xBF\xBF\xEF\xB7\x90", 0, le(u"\u2028\uFFFF\uFDD0")},
        {"a mark alone", "\xFF\xFE", TextKind::Utf16Le, "", 0, "\xFF\xFE"},
        {"a big-endian mark alone", "\xFE\xFF", TextKind::Utf16Be, "", 0, "\xFE\xFF"},
        {"a second mark is text", le(u"\uFEFF"), TextKind::Utf16Le, "\xEF\xBB\xBF", 0,
         le(u"\uFEFF")},
        {"the mark gives the order", "\xFE\xFF" + bytes("a\0"), TextKind::Utf16Be, "\xE6\x84\x80",
         0, be(u"\u6100")},
        {"U+0000 is left out", le(u"a\0b\0"sv), TextKind::Utf16Le, "ab", 2, le(u"ab")},
        {"only U+0000", be(u"\0\0\0"sv), TextKind::Utf16Be, "", 3, "\xFE\xFF"},
        // Not UTF-16: read as bytes, as though there were no mark.
        {"an odd length", "\xFF\xFE" + bytes("a\0b"), TextKind::EightBit,
         "\xFF\xFE"
         "ab",
         1,
         "\xFF\xFE"
         "ab"},
        {"a mark and a byte", "\xFE\xFF\x41", TextKind::EightBit, "\xFE\xFF\x41", 0,
         "\xFE\xFF\x41"},
        {"a high surrogate last", le(u"a\xD800"), TextKind::EightBit,
         "\xFF\xFE"
         "a\xD8",
         2,
         "\xFF\xFE"
         "a\xD8"},
        {"a low surrogate alone", be(u"a\xDC00z"), TextKind::EightBit,
         "\xFE\xFF"
         "a\xDCz",
         3,
         "\xFE\xFF"
         "a\xDCz"},
        {"a high surrogate before a letter", le(u"\xD83Dz"), TextKind::EightBit,
         "\xFF\xFE\x3D\xD8z", 1, "\xFF\xFE\x3D\xD8z"},
        {"halves in the wrong order", be(u"\xDE00\xD83D"), TextKind::EightBit,
         "\xFE\xFF\xDE\xD8\x3D", 1, "\xFE\xFF\xDE\xD8\x3D"},
        {"lines of an odd length", le(u"a\r\nb") + "\n", TextKind::EightBit,
         "\xFF\xFE"
         "a\r\nb\n",
         4,
         "\xFF\xFE"
         "a\r\nb\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file("utf16.txt", c.file);
        std::uint64_t dropped = 99;
        TextBuffer buffer = readTextFile(path, &dropped);
        EXPECT_EQ(buffer.kind(), c.kind);
        EXPECT_EQ(buffer.text().bytes(), c.held);
        EXPECT_EQ(dropped, c.dropped);
        SnapshotBytes source(buffer.snapshot());
        EXPECT_EQ(drain(source), c.saved);
        EXPECT_EQ(savedBytes(path), c.saved);
        if (!isUtf16Kind(c.kind)) {
            continue;
        }
        // Typed at the end: two, three and four bytes of UTF-8 each.
        for (const std::string_view typed :
             {"\xC3\x9F"sv, "\xE6\x97\xA5"sv, "\xF0\x9F\x98\x80"sv}) {
            buffer.insert(buffer.text().size(), typed, EditGrouping::Typing);
        }
        const fs::path out = m_folder / "edited.txt";
        saveDocument(out, buffer.snapshot());
        EXPECT_EQ(readFile(out), c.saved + unitBytes(orderOf(c.kind), u"\u00DF\u65E5\U0001F600"));
    }
}

// A UTF-16 file is read a MiB less a byte at a time, its mark included: the first step's edge
// falls inside a unit, the second's between two.
constexpr std::size_t kUtf16Step = kMebibyte - 1;

TEST_F(DocumentFile, Utf16UnitsAndPairsCutByTheReadStepsComeWhole)
{
    // Before each edge, from nothing to seven units of it: a pair, an accent, U+0000, an
    // ideograph and CR LF, so that every one of them meets each kind of edge.
    const std::u16string_view meeting = u"\U0001F600\u00E9\0\u65E5\r\n"sv;
    for (const ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        for (std::size_t before = 0; before <= meeting.size(); ++before) {
            SCOPED_TRACE(::testing::Message() << (order == ByteOrder::Little ? "LE " : "BE ")
                                              << before << " units before each edge");
            std::u16string units;
            for (const std::size_t edge : {kUtf16Step, 2 * kUtf16Step}) {
                // The unit the edge falls in or before, after the mark.
                const std::size_t at = (edge - 2) / 2 - before;
                while (units.size() + 30 < at) {
                    units += u"a line of plain text\r\n";
                }
                units.append(at - units.size(), u'x');
                units += meeting;
            }
            units += u"end";
            std::u16string kept = units;
            std::erase(kept, u'\0');
            std::uint64_t dropped = 0;
            const fs::path path = file("steps.txt", utf16File(order, units));
            const TextBuffer buffer = readTextFile(path, &dropped);
            EXPECT_EQ(buffer.kind(),
                      order == ByteOrder::Little ? TextKind::Utf16Le : TextKind::Utf16Be);
            EXPECT_TRUE(buffer.text().bytes() == utf8Of(kept));
            EXPECT_EQ(dropped, 2u);
            EXPECT_TRUE(savedBytes(path) == utf16File(order, kept));
        }
    }
}

// Text of every width of character and every kind of break.
std::string mixedUtf8(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    const std::string_view pieces[] = {
        "a",  "word ", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80",
        "\n", "\r",    "\r\n",     "\xE2\x80\xA8"};
    std::string text;
    while (text.size() < size) {
        text += pieces[random() % std::size(pieces)];
    }
    return text;
}

TEST_F(DocumentFile, Utf16PiecesEncodeCharactersCutBetweenStretchesAndRewind)
{
    for (const TextKind kind : {TextKind::Utf16Le, TextKind::Utf16Be}) {
        SCOPED_TRACE(kind == TextKind::Utf16Le ? "LE" : "BE");
        TextBuffer buffer = bufferOf(kind, mixedUtf8(3 * kMebibyte, 5));
        // Edits cut the text into pieces, a CR LF pair at some cuts.
        std::mt19937 random(17);
        const std::string_view inserted[] = {"\xF0\x9F\x98\x80", "\r", "\n", "\xC3\xA9"};
        for (int i = 0; i < 200; ++i) {
            const TextSnapshot &text = buffer.text();
            const std::uint64_t at = text.offsetOfChar(random() % (text.charCount() + 1));
            buffer.insert(at, inserted[i % std::size(inserted)]);
        }
        const TextSnapshot snapshot = buffer.snapshot();
        const std::string expected = utf16File(orderOf(kind), unitsOf(snapshot.text()));
        SnapshotBytes source(snapshot);
        std::size_t largest = 0;
        EXPECT_TRUE(drain(source, &largest) == expected);
        EXPECT_LE(largest, 2 * kMebibyte + 16);
        EXPECT_TRUE(source.next().empty());
        source.rewind();
        EXPECT_TRUE(drain(source) == expected);
        // Partway, with a character cut at the end of the last piece given.
        source.rewind();
        source.next();
        source.next();
        source.rewind();
        EXPECT_TRUE(drain(source) == expected);
    }
}

TEST_F(DocumentFile, FifoFolderAndDeviceAreRefusedAtOnce)
{
    const fs::path fifo = m_folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No writer ever comes: the read must return by itself.
    std::promise<std::optional<ReadFailure>> done;
    std::future<std::optional<ReadFailure>> result = done.get_future();
    std::thread([&done, fifo] { done.set_value(readFailure(fifo)); }).detach();
    const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        // Lets the stuck open go so that the thread can end.
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        result.wait();
    }
    ASSERT_TRUE(returned);
    const std::optional<ReadFailure> fifoFailure = result.get();
    ASSERT_TRUE(fifoFailure);
    EXPECT_EQ(fifoFailure->kind, ReadFailure::Kind::CannotOpen);

    struct Case {
        std::string path;
        int code;
    };
    const Case cases[] = {
        {m_folder.string(), EISDIR}, {"/dev/zero", 0}, {(m_folder / "missing").string(), ENOENT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<ReadFailure> failure = readFailure(c.path);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, ReadFailure::Kind::CannotOpen);
        EXPECT_EQ(failure->code, c.code);
    }
}

TEST_F(DocumentFile, AFileClaimingNoSizeIsReadToItsEnd)
{
    // The system's own files say they are empty and are generated as read.
    const TextBuffer status = readTextFile("/proc/self/status");
    EXPECT_TRUE(status.text().bytes().starts_with("Name:"));
    EXPECT_NE(status.text().bytes().find("VmRSS:"), std::string::npos);
}

TEST(DocumentMemory, TheLargestFileLeavesTheIndexAndAReserveFree)
{
    const std::uint64_t reserve = std::uint64_t{64} << 20;
    EXPECT_EQ(largestReadableFile(0), 0u);
    EXPECT_EQ(largestReadableFile(reserve), 0u);
    std::uint64_t previous = 0;
    for (const std::uint64_t available : {reserve + 650, reserve + (std::uint64_t{1} << 30),
                                          std::uint64_t{16} << 30, std::uint64_t{1} << 50}) {
        const std::uint64_t largest = largestReadableFile(available);
        EXPECT_GT(largest, previous);
        EXPECT_LE(largest + largest / 64 + reserve, available);
        // Never much less than what is free.
        EXPECT_GE(largest + largest / 64 + reserve + 65, available);
        previous = largest;
    }
    EXPECT_GT(availableMemory(), 0u);
}

TEST_F(DocumentFile, MemoryHoldsWhatFitsBesideTheReserve)
{
    const std::uint64_t reserve = std::uint64_t{64} << 20;
    const std::uint64_t mebibyte = std::uint64_t{1} << 20;
    struct Case {
        std::uint64_t available;
        std::uint64_t bytes;
        bool held;
    };
    const Case cases[] = {
        {0, mebibyte - 1, true}, // small requests never wait on the system's figure
        {0, mebibyte, false},
        {reserve, mebibyte, false},
        {reserve + 3 * mebibyte, 3 * mebibyte, true},
        {reserve + 3 * mebibyte, 3 * mebibyte + 1, false},
        {std::uint64_t{1} << 40, std::uint64_t{1} << 39, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.available << " available, " << c.bytes << " asked");
        availableMemoryOverride() = c.available;
        EXPECT_EQ(memoryHolds(c.bytes), c.held);
    }
}

// The figure of free memory that leaves exactly limit bytes for a file (a multiple of 64).
std::uint64_t memoryForLimit(std::uint64_t limit)
{
    return (std::uint64_t{64} << 20) + limit / 64 * 65;
}

TEST_F(DocumentFile, AFileLargerThanTheMemoryFreeIsTooLarge)
{
    const std::string content(4096, 'x');
    const fs::path path = file("big.txt", content);
    // Room for 640 bytes only.
    availableMemoryOverride() = (std::uint64_t{64} << 20) + 650;
    ASSERT_EQ(largestReadableFile(availableMemory()), 640u);
    std::optional<ReadFailure> failure = readFailure(path);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, ReadFailure::Kind::TooLarge);
    // One that claims nothing and turns out larger is stopped as it is read.
    failure = readFailure("/proc/self/status");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, ReadFailure::Kind::TooLarge);
    // What fits still opens.
    availableMemoryOverride() = (std::uint64_t{64} << 20) + 4096 * 65 / 64 + 65;
    EXPECT_EQ(readTextFile(path).text().bytes(), content);
}

TEST_F(DocumentFile, AUtf16FileIsMeasuredByTheTextItHolds)
{
    // Small enough for the last bytes to go through a few at a time, and large enough for the
    // file to be read in steps.
    for (const std::size_t limit : {std::size_t{640}, 4 * kMebibyte}) {
        availableMemoryOverride() = memoryForLimit(limit);
        ASSERT_EQ(largestReadableFile(availableMemory()), limit);
        // Three bytes each, in UTF-8.
        const std::size_t ideographs = limit / 3;
        const auto le = [](std::size_t count, char16_t unit) {
            return utf16File(ByteOrder::Little, std::u16string(count, unit));
        };
        struct Case {
            const char *name;
            std::string file;
            std::optional<TextKind> kind; // none: too large
        };
        const Case cases[] = {
            {"plain text of twice the limit", le(limit, u'a'), TextKind::Utf16Le},
            {"a letter more", le(limit + 1, u'a'), std::nullopt},
            {"ideographs within the limit", le(ideographs, u'\u65E5'), TextKind::Utf16Le},
            {"ideographs past it in a smaller file", le(ideographs + 1, u'\u65E5'), std::nullopt},
            // The same bytes fit, and are not UTF-16.
            {"ideographs past it and an odd byte", le(ideographs + 1, u'\u65E5') + "x",
             TextKind::EightBit},
            {"U+0000 up to the limit", le(limit, u'\0'), TextKind::Utf16Le},
            {"U+0000 past it", le(limit + 1, u'\0'), std::nullopt},
            {"zero bytes past it and an odd byte", le(limit / 2 + 1, u'\0') + "x", std::nullopt},
            {"zero bytes within it and an odd byte", le(limit / 2 - 2, u'\0') + "x",
             TextKind::EightBit},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", " << limit << " bytes free");
            const fs::path path = file("limit.txt", c.file);
            const std::optional<ReadFailure> failure = readFailure(path);
            if (!c.kind) {
                ASSERT_TRUE(failure);
                EXPECT_EQ(failure->kind, ReadFailure::Kind::TooLarge);
                continue;
            }
            ASSERT_FALSE(failure);
            EXPECT_EQ(readTextFile(path).kind(), *c.kind);
        }
    }
}

// The open reads a MiB at a time, dropping each read's NULs before the next, and asks for its
// block's pages 8 MiB at a time: an edge of the larger step is an edge of both.
constexpr std::size_t kStep = 8 * kMebibyte;

// A field of /proc/self/status, in bytes.
std::uint64_t statusBytes(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            return std::stoull(line.substr(field.size() + 1)) << 10;
        }
    }
    return 0;
}

std::uint64_t grownSince(std::uint64_t start, std::uint64_t now)
{
    return now > start ? now - start : 0;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// What the address sanitizer adds to the memory of an open that writes bytes: its shadow of them
// (an eighth) and a few MiB of its allocator's own; nothing in an ordinary build.
std::uint64_t sanitizerShare(std::uint64_t bytes)
{
    return kAddressSanitizer ? bytes / 8 + 4 * kMebibyte : 0;
}

// What one open did, seen from a child process of its own: the system starts a child's peak of
// resident memory afresh at its size when it is forked, so the peak it reports is the open's.
struct ChildOpen {
    bool reported = false;
    bool opened = false;
    ReadFailure::Kind failure = ReadFailure::Kind::CannotOpen;
    TextKind kind = TextKind::EightBit;
    bool heldAsExpected = false;
    std::uint64_t dropped = 0;
    std::uint64_t peak = 0; // resident memory added at its highest, the open's result included
    std::uint64_t held = 0; // resident memory added with the document still open
};

// Opens path in a child that runs beforeOpen first, and compares the bytes held with expected.
ChildOpen openInChild(const fs::path &path, const std::string &expected,
                      const std::function<void()> &beforeOpen = {})
{
    int report[2] = {-1, -1};
    if (::pipe(report) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ChildOpen outcome;
        outcome.reported = true;
        const std::uint64_t start = statusBytes("VmRSS");
        if (beforeOpen) {
            beforeOpen();
        }
        try {
            const TextBuffer buffer = readTextFile(path, &outcome.dropped);
            outcome.held = grownSince(start, statusBytes("VmRSS"));
            outcome.peak = grownSince(start, statusBytes("VmHWM"));
            outcome.opened = true;
            outcome.kind = buffer.kind();
            outcome.heldAsExpected = buffer.text().bytes() == expected;
        } catch (const ReadFailure &failure) {
            outcome.peak = grownSince(start, statusBytes("VmHWM"));
            outcome.failure = failure.kind;
        }
        const bool written = ::write(report[1], &outcome, sizeof outcome) == sizeof outcome;
        ::_exit(written ? 0 : 1);
    }
    ::close(report[1]);
    ChildOpen outcome;
    const bool read = child > 0 && ::read(report[0], &outcome, sizeof outcome) == sizeof outcome;
    ::close(report[0]);
    int status = 0;
    if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? outcome : ChildOpen{};
}

// Appends text to path a chunk at a time, from the byte read on go until the file holds until
// bytes; writes a byte on started once the first chunk is in, or the open failed.
void appendUntil(const fs::path &path, std::uint64_t until, int go, int started)
{
    const std::string chunk = mixedText(64 << 10, 13).substr(0, 64 << 10);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    char byte = 0;
    if (::read(go, &byte, 1) != 1) {
        return;
    }
    bool appending = fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0;
    if (::write(started, &byte, 1) != 1) {
        return;
    }
    struct stat status {};
    while (appending && ::fstat(fd, &status) == 0 &&
           static_cast<std::uint64_t>(status.st_size) < until) {
        appending = ::write(fd, chunk.data(), chunk.size()) > 0;
    }
}

// A child process that runs appendUntil; killed, if still there, when this goes.
class Appender final {
public:
    Appender(const fs::path &path, std::uint64_t until)
    {
        if (::pipe(m_go) != 0 || ::pipe(m_started) != 0) {
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            appendUntil(path, until, m_go[0], m_started[1]);
            ::_exit(0);
        }
    }
    ~Appender()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        for (const int fd : {m_go[0], m_go[1], m_started[0], m_started[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Appender(const Appender &) = delete;
    Appender &operator=(const Appender &) = delete;

    bool running() const { return m_child > 0; }

    // Starts the appending and returns once it has begun.
    void start() const
    {
        char byte = 1;
        if (::write(m_go[1], &byte, 1) == 1) {
            [[maybe_unused]] const ssize_t got = ::read(m_started[0], &byte, 1);
        }
    }

private:
    pid_t m_child = -1;
    int m_go[2] = {-1, -1};
    int m_started[2] = {-1, -1};
};

TEST_F(DocumentFile, AFileGrowingWhileReadStopsAtTheLimitWithinItsMemory)
{
    // A little short of the limit when it is opened, and longer than it before the read ends
    // however slowly the appending goes: the read has the whole limit to cover, the appender
    // only a few MiB.
    const std::uint64_t limit = 128 * kMebibyte;
    availableMemoryOverride() = memoryForLimit(limit);
    ASSERT_EQ(largestReadableFile(availableMemory()), limit);
    const fs::path path = m_folder / "growing.txt";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string text = mixedText(kMebibyte, 17).substr(0, kMebibyte);
        for (std::uint64_t written = 0; written < limit - 4 * kMebibyte; written += text.size()) {
            out << text;
        }
    }
    const Appender appender(path, limit + 64 * kMebibyte);
    ASSERT_TRUE(appender.running());
    const ChildOpen open = openInChild(path, "", [&appender] { appender.start(); });
    ASSERT_TRUE(open.reported);
    EXPECT_FALSE(open.opened);
    EXPECT_EQ(open.failure, ReadFailure::Kind::TooLarge);
    EXPECT_LE(open.peak, limit + 16 * kMebibyte + sanitizerShare(limit));
}

TEST_F(DocumentFile, AnEndlessStreamOfNulStopsAtTheLimitHoldingNoneOfIt)
{
    // The system's page map of a process claims to be empty and goes on for hundreds of GiB:
    // eight bytes for each page of the address space, all NUL where nothing is mapped, which is
    // nearly everywhere.
    const std::uint64_t limit = 128 * kMebibyte;
    availableMemoryOverride() = memoryForLimit(limit);
    const ChildOpen open = openInChild("/proc/self/pagemap", "");
    ASSERT_TRUE(open.reported);
    EXPECT_FALSE(open.opened);
    EXPECT_EQ(open.failure, ReadFailure::Kind::TooLarge);
    // A read step's worth, never the NULs read.
    EXPECT_LE(open.peak, 16 * kMebibyte + sanitizerShare(kStep));
}

TEST_F(DocumentFile, ASparseFileHoldsOnlyItsText)
{
    const std::uint64_t hole = std::uint64_t{1} << 30;
    const fs::path path = file("sparse.txt", "");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(hole)), 0);
    std::ofstream(path, std::ios::binary | std::ios::app) << "hello";
    availableMemoryOverride() = memoryForLimit(2 * hole);
    const ChildOpen open = openInChild(path, "hello");
    ASSERT_TRUE(open.reported);
    ASSERT_TRUE(open.opened);
    EXPECT_TRUE(open.heldAsExpected);
    EXPECT_EQ(open.kind, TextKind::EightBit);
    EXPECT_EQ(open.dropped, hole);
    EXPECT_LE(open.peak, 16 * kMebibyte + sanitizerShare(kStep));
    EXPECT_LE(open.held, 2 * kMebibyte + sanitizerShare(0));
}

TEST_F(DocumentFile, AUtf16OpenTakesTheMemoryOfItsTextOnly)
{
    const std::size_t units = 24 * kMebibyte;
    // Half as long again as the file in UTF-8, and the file two thirds of the plain one.
    const std::u16string ideographs(units * 2 / 3, u'\u65E5');
    struct Case {
        const char *name;
        std::string file;
        TextKind kind;
        std::string held;
        std::uint64_t peak;
    };
    const Case cases[] = {
        // Half the file's size.
        {"plain text", utf16File(ByteOrder::Little, std::u16string(units, u'a')), TextKind::Utf16Le,
         std::string(units, 'a'), units + units / 64 + 16 * kMebibyte},
        {"only U+0000", utf16File(ByteOrder::Big, std::u16string(units, u'\0')), TextKind::Utf16Be,
         "", 16 * kMebibyte},
        // Decoded, half as long again, then given up, and read again as bytes: never both at
        // once.
        {"ideographs of an odd length", utf16File(ByteOrder::Little, ideographs) + "x",
         TextKind::EightBit, utf16File(ByteOrder::Little, ideographs) + "x",
         2 * units + 2 * units / 64 + 16 * kMebibyte},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOpen open = openInChild(file("utf16.txt", c.file), c.held);
        ASSERT_TRUE(open.reported);
        ASSERT_TRUE(open.opened);
        EXPECT_EQ(open.kind, c.kind);
        EXPECT_TRUE(open.heldAsExpected);
        EXPECT_LE(open.peak, c.peak + sanitizerShare(c.peak));
        EXPECT_LE(open.held, c.held.size() + c.held.size() / 64 + 2 * kMebibyte +
                                 sanitizerShare(c.held.size()));
    }
}

// The text with each range [at, at + length) made NUL.
std::string withNul(std::string text,
                    std::initializer_list<std::pair<std::size_t, std::size_t>> ranges)
{
    for (const auto &[at, length] : ranges) {
        text.replace(at, length, length, '\0');
    }
    return text;
}

// Two and a half read steps of text with a NUL in every few bytes at random.
std::string scatteredNul(unsigned seed)
{
    std::string text = mixedText(kStep * 5 / 2, seed);
    std::mt19937 random(seed);
    for (char &byte : text) {
        if (random() % 3 == 0) {
            byte = '\0';
        }
    }
    return text;
}

// UTF-8 text whose sequences are cut by NULs on either side of each read step's edge: a mark
// behind a NUL first, then two bytes of a sequence before an edge and the rest after it.
std::string utf8CutAtEdges()
{
    std::string text = std::string(1, '\0') + "\xEF\xBB\xBF";
    for (const std::size_t edge : {kStep, 2 * kStep}) {
        const std::string_view line = "caf\xC3\xA9 \xE2\x82\xAC\n";
        while (text.size() + line.size() <= edge - 2) {
            text += line;
        }
        text.append(edge - 2 - text.size(), 'x');
        text += "\xF0\x9F";
        text += std::string(100, '\0');
        text += "\x98";
        text += std::string(1, '\0');
        text += "\x80 \xC3";
        text += std::string(17, '\0');
        text += "\xA9";
    }
    return text + "end";
}

TEST_F(DocumentFile, NulBytesAreDroppedAsReadWhereverTheyFall)
{
    const std::size_t size = kStep * 5 / 2;
    const std::size_t step = kStep;
    struct Case {
        const char *name;
        std::string file;
        TextKind kind;
    };
    std::string twoByteUnits;
    for (const char c : mixedText(size / 2, 19).substr(0, size / 2)) {
        twoByteUnits += c;
        twoByteUnits += '\0';
    }
    const Case cases[] = {
        {"none", mixedText(size, 21), TextKind::EightBit},
        {"all", std::string(size, '\0'), TextKind::EightBit},
        {"every other byte", twoByteUnits, TextKind::EightBit},
        {"runs at the step edges",
         withNul(mixedText(size, 23), {{0, 1},
                                       {step - 1, 1},
                                       {step + 1, 15},
                                       {step + 31, 17},
                                       {2 * step - 64, 64},
                                       {2 * step - 65, 1},
                                       {2 * step + 1, 63},
                                       {size - 16, 16}}),
         TextKind::EightBit},
        {"whole steps of NUL", withNul(mixedText(size, 25), {{step / 2, 3 * step / 2 + 7}}),
         TextKind::EightBit},
        {"scattered", scatteredNul(27), TextKind::EightBit},
        {"UTF-8 cut at the step edges", utf8CutAtEdges(), TextKind::Utf8WithBom},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string held = c.file;
        std::erase(held, '\0');
        if (c.kind == TextKind::Utf8WithBom) {
            held.erase(0, kUtf8Bom.size());
        }
        const ChildOpen open = openInChild(file("nul.txt", c.file), held);
        ASSERT_TRUE(open.reported);
        ASSERT_TRUE(open.opened);
        EXPECT_EQ(open.kind, c.kind);
        EXPECT_TRUE(open.heldAsExpected);
        EXPECT_EQ(open.dropped, c.file.size() - held.size() -
                                    (c.kind == TextKind::Utf8WithBom ? kUtf8Bom.size() : 0));
        // The text and its index, and nothing of the NULs that were read.
        EXPECT_LE(open.held,
                  held.size() + held.size() / 64 + 2 * kMebibyte + sanitizerShare(held.size()));
    }
}

TEST_F(DocumentFile, AFileChangedAfterReadingLeavesTheTextAsRead)
{
    const std::string content = mixedText(9 * kMebibyte, 5);
    const fs::path path = file("changing.txt", content);
    const TextBuffer buffer = readTextFile(path);
    const TextSnapshot before = buffer.snapshot();
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_TRUE(buffer.text().bytes() == content);
    // Rewritten in place, same inode, other bytes of another length.
    {
        std::fstream same(path, std::ios::binary | std::ios::in | std::ios::out);
        same << std::string(10 * kMebibyte, 'z');
    }
    EXPECT_TRUE(buffer.text().bytes() == content);
    EXPECT_TRUE(before.bytes() == content);
}

TEST_F(DocumentFile, ASnapshotSavedWhileTheDocumentIsEditedWritesItsOwnText)
{
    Document document(readTextFile(file("edited.txt", mixedText(8 * kMebibyte, 9))));
    // Typed text in the snapshot, so that the typing below appends to the store it reads from.
    document.edit(kMebibyte, 0, "typed before\r");
    const TextSnapshot snapshot = document.snapshot();
    const std::string expected = snapshot.text();
    const fs::path out = m_folder / "saved.txt";
    std::atomic<bool> saved = false;
    std::thread saver([&] {
        saveDocument(out, snapshot);
        saved = true;
    });
    // The user goes on typing, deleting and undoing while the save runs.
    std::uint64_t edits = 0;
    while (!saved || edits < 100) {
        const std::uint64_t size = document.text().size();
        document.edit(size / 2, 0, "typed\n", EditGrouping::Typing);
        document.edit(0, std::min<std::uint64_t>(size, 10), "");
        if (edits % 10 == 0) {
            document.undo();
        }
        ++edits;
    }
    saver.join();
    EXPECT_TRUE(readFile(out) == expected);
    EXPECT_FALSE(document.text().text() == expected);
}

} // namespace
} // namespace ordelo::core
