#include "core/text/text_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ordelo::core {

namespace {

// Edits are written into stores of this size, so that typing costs no allocation per letter.
constexpr std::size_t kAddedChunkBytes = std::size_t{1} << 20;

#if defined(__SSE2__)

// Bit i set where byte i of the sixteen at p is NUL.
unsigned nulMask(const char *p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

// The four vectors of 64 bytes at p, folded by fold into one.  The intrinsics themselves have
// no address to pass: unoptimised builds would not link.
template <typename Fold> __m128i fold64(const char *p, Fold fold)
{
    const auto *v = reinterpret_cast<const __m128i *>(p);
    return fold(fold(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                fold(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
}

// Past the NUL bytes from p, 64 and then 16 at a time: the first sixteen bytes holding any other
// byte, or the last few, which the caller takes one by one.
const char *skipNul(const char *p, const char *end)
{
    const __m128i zero = _mm_setzero_si128();
    const auto either = [](__m128i x, __m128i y) { return _mm_or_si128(x, y); };
    while (end - p >= 64 && _mm_movemask_epi8(_mm_cmpeq_epi8(fold64(p, either), zero)) == 0xFFFF) {
        p += 64;
    }
    while (end - p >= 16 && nulMask(p) == 0xFFFF) {
        p += 16;
    }
    return p;
}

// Past the bytes from p that are not NUL, in the same steps; the lowest of four lanes is NUL
// wherever one of them is.
const char *skipText(const char *p, const char *end)
{
    const __m128i zero = _mm_setzero_si128();
    const auto lowest = [](__m128i x, __m128i y) { return _mm_min_epu8(x, y); };
    while (end - p >= 64 && _mm_movemask_epi8(_mm_cmpeq_epi8(fold64(p, lowest), zero)) == 0) {
        p += 64;
    }
    while (end - p >= 16 && nulMask(p) == 0) {
        p += 16;
    }
    return p;
}

#endif

// Keeps the bytes of [in, end) that are not NUL, written from out on (out <= in); returns the
// end of what it wrote.
char *keepText(const char *in, const char *end, char *out)
{
    for (; in < end; ++in) {
        const char byte = *in;
        *out = byte;
        out += byte != '\0' ? 1 : 0;
    }
    return out;
}

} // namespace

std::size_t dropNul(char *bytes, std::size_t size)
{
    char *out = static_cast<char *>(std::memchr(bytes, '\0', size));
    if (out == nullptr) {
        return size;
    }
    const char *in = out;
    const char *const end = bytes + size;
#if defined(__SSE2__)
    // Long stretches of NUL are skipped and long stretches of text moved whole; sixteen bytes
    // that hold both (text of two-byte units, mostly) go byte by byte.
    while (end - in >= 16) {
        const unsigned nul = nulMask(in);
        if (nul == 0xFFFF) {
            in = skipNul(in + 16, end);
        } else if (nul == 0) {
            const char *stop = skipText(in + 16, end);
            const auto length = static_cast<std::size_t>(stop - in);
            std::memmove(out, in, length);
            out += length;
            in = stop;
        } else {
            out = keepText(in, in + 16, out);
            in += 16;
        }
    }
#endif
    return static_cast<std::size_t>(keepText(in, end, out) - bytes);
}

namespace {

// One character that is not a line break.
bool isOneCharacter(std::string_view bytes, bool utf8)
{
    if (bytes.empty() || bytes[0] == '\r' || bytes[0] == '\n') {
        return false;
    }
    if (!utf8) {
        return bytes.size() == 1;
    }
    return std::none_of(bytes.begin() + 1, bytes.end(),
                        [](char b) { return !isUtf8Continuation(b); });
}

// Copies the bytes from from up to the next CR or LF (or end) to out, both advanced; returns
// where the copy stopped.  Sixteen bytes at a time: lines are short, and a call to memchr per
// line cost more than the line.  A block is stored whole before its break is looked for, which
// stays within what the rest of the run writes: every byte left writes at least itself (a CR LF
// pair its two bytes, a lone break two).
const char *copyToBreak(const char *from, const char *end, char *&out)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - from >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const auto breaks = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
        if (breaks != 0) {
            const auto before = static_cast<std::size_t>(std::countr_zero(breaks));
            out += before;
            return from + before;
        }
        from += 16;
        out += 16;
    }
#endif
    while (from < end && *from != '\r' && *from != '\n') {
        *out++ = *from++;
    }
    return from;
}

} // namespace

char *widenBreaks(std::string_view run, bool &afterCr, char *out)
{
    const char *from = run.data();
    const char *const end = from + run.size();
    if (from == end) {
        return out;
    }
    if (afterCr && *from == '\n') {
        ++from;
    }
    afterCr = false;
    while (from < end) {
        from = copyToBreak(from, end, out);
        if (from == end) {
            break;
        }
        *out++ = '\r';
        *out++ = '\n';
        if (*from++ == '\r') {
            if (from == end) {
                afterCr = true;
                break;
            }
            from += *from == '\n' ? 1 : 0;
        }
    }
    return out;
}

std::string TextSnapshot::bytes(std::uint64_t offset, std::uint64_t length) const
{
    std::string out;
    out.reserve(length);
    ordelo::core::forEachRun(m_root, offset, length, [&out](std::string_view run) { out += run; });
    return out;
}

char TextSnapshot::byteAt(std::uint64_t offset) const
{
    return ordelo::core::byteAt(m_root, offset);
}

void TextSnapshot::forEachRun(const std::function<void(std::string_view)> &visit) const
{
    ordelo::core::forEachRun(m_root, 0, size(), visit);
}

void TextSnapshot::forEachRun(std::uint64_t offset, std::uint64_t length,
                              const std::function<void(std::string_view)> &visit) const
{
    ordelo::core::forEachRun(m_root, offset, length, visit);
}

std::uint64_t TextSnapshot::textSize() const
{
    // Each break is two bytes in the text, whatever it was in the file.
    const TextSummary total = summaryOf(m_root);
    return total.bytes - total.eolBytes + 2 * total.allBreaks();
}

std::string TextSnapshot::text() const
{
    std::string out(textSize(), '\0');
    char *at = out.data();
    bool afterCr = false;
    forEachRun([&](std::string_view run) { at = widenBreaks(run, afterCr, at); });
    return out;
}

std::uint64_t TextSnapshot::lineStart(std::uint64_t line) const
{
    return line == 0 ? 0 : breakEnd(m_root, line) + 1;
}

std::uint64_t TextSnapshot::lineEnd(std::uint64_t line) const
{
    if (line + 1 >= lineCount()) {
        return size();
    }
    const std::uint64_t end = breakEnd(m_root, line + 1);
    // The LF of a pair has its CR just before it, on the same line.
    const bool pair = byteAt(end) == '\n' && end > 0 && byteAt(end - 1) == '\r';
    return pair ? end - 1 : end;
}

std::string TextSnapshot::lineText(std::uint64_t line) const
{
    const std::uint64_t start = lineStart(line);
    return bytes(start, lineEnd(line) - start);
}

std::uint64_t TextSnapshot::lineOfOffset(std::uint64_t offset) const
{
    const TextSummary before = summaryBefore(m_root, offset);
    // A CR just before offset ends a line unless the LF at offset completes its pair.
    const bool crEnds = before.lastCr && (offset == size() || byteAt(offset) != '\n');
    return before.breaks + (crEnds ? 1 : 0);
}

std::uint64_t TextSnapshot::charOfOffset(std::uint64_t offset) const
{
    return summaryBefore(m_root, offset).chars;
}

std::uint64_t TextSnapshot::offsetOfChar(std::uint64_t index) const
{
    return ordelo::core::offsetOfChar(m_root, index);
}

bool TextSnapshot::isCharBoundary(std::uint64_t offset) const
{
    return offset == size() || !utf8() || !isUtf8Continuation(byteAt(offset));
}

namespace {

// A CR LF pair is two line-break bytes for a single break.
std::uint64_t textChars(const TextSummary &summary)
{
    return summary.chars - (summary.eolBytes - summary.allBreaks());
}

} // namespace

std::uint64_t TextSnapshot::textCharCount() const
{
    return textChars(summaryOf(m_root));
}

std::uint64_t TextSnapshot::textCharOfOffset(std::uint64_t offset) const
{
    return textChars(summaryBefore(m_root, offset));
}

std::uint64_t TextSnapshot::offsetOfTextChar(std::uint64_t index) const
{
    if (index >= textCharCount()) {
        return size();
    }
    // Lines hold no break inside them, so the line is found by halving and the character in it
    // by the plain count.
    std::uint64_t low = 0;
    std::uint64_t high = lineCount() - 1;
    while (low < high) {
        const std::uint64_t middle = low + (high - low + 1) / 2;
        if (textCharOfOffset(lineStart(middle)) <= index) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    const std::uint64_t start = lineStart(low);
    return offsetOfChar(charOfOffset(start) + (index - textCharOfOffset(start)));
}

TextBuffer::TextBuffer(TextKind kind)
{
    m_text.m_kind = kind;
}

TextBuffer TextBuffer::fromBytes(std::string_view bytes)
{
    ByteBlock block = ByteBlock::allocate(bytes.size());
    std::memcpy(block.data(), bytes.data(), bytes.size());
    return adopt(std::move(block), bytes.size());
}

TextBuffer TextBuffer::adopt(ByteBlock bytes, std::size_t size)
{
    const std::size_t kept = dropNul(bytes.data(), size);
    return adoptNulFree(std::move(bytes), kept);
}

TextBuffer TextBuffer::copyOf(std::string_view bytes, TextKind kind)
{
    ByteBlock block = ByteBlock::allocate(bytes.size());
    std::memcpy(block.data(), bytes.data(), bytes.size());
    return adopt(std::move(block), bytes.size(), kind);
}

TextBuffer TextBuffer::adoptNulFree(ByteBlock bytes, std::size_t size)
{
    const TextKind kind = textKindOf(std::string_view(bytes.data(), size));
    TextBuffer buffer(kind);
    const std::size_t start = kind == TextKind::Utf8WithBom ? kUtf8Bom.size() : 0;
    auto chunk =
        std::make_shared<const TextChunk>(std::move(bytes), size, kind != TextKind::EightBit);
    if (size > start) {
        buffer.m_text.m_root = leaf(makePiece(std::move(chunk), start, size - start));
    }
    return buffer;
}

TextBuffer TextBuffer::adopt(ByteBlock bytes, std::size_t size, TextKind kind)
{
    TextBuffer buffer(kind);
    if (size > 0) {
        auto chunk =
            std::make_shared<const TextChunk>(std::move(bytes), size, kind != TextKind::EightBit);
        buffer.m_text.m_root = leaf(makePiece(std::move(chunk), 0, size));
    }
    return buffer;
}

void TextBuffer::checkEdit(std::uint64_t offset, std::uint64_t length, std::string_view bytes) const
{
    const std::uint64_t size = m_text.size();
    if (offset > size || length > size - offset) {
        throw std::out_of_range("edit past the end of the text");
    }
    if (m_text.utf8() && (!m_text.isCharBoundary(offset) ||
                          !m_text.isCharBoundary(offset + length) || !isValidUtf8(bytes))) {
        throw std::invalid_argument("edit that would break a UTF-8 character");
    }
}

std::uint64_t TextBuffer::replace(std::uint64_t offset, std::uint64_t length,
                                  std::string_view bytes, EditGrouping grouping)
{
    std::string withoutNul;
    if (!bytes.empty() && std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) {
        withoutNul.assign(bytes);
        withoutNul.erase(std::remove(withoutNul.begin(), withoutNul.end(), '\0'), withoutNul.end());
        bytes = withoutNul;
    }
    checkEdit(offset, length, bytes);
    if (length == 0 && bytes.empty()) {
        return 0;
    }
    auto [before, rest] = split(m_text.m_root, offset);
    auto [removed, after] = split(rest, length);
    m_text.m_root = merge(appendText(before, bytes), after);
    record(offset, length, bytes.size(), removed, stepKind(length, bytes, removed, grouping));
    return bytes.size();
}

PieceTree TextBuffer::appendText(const PieceTree &before, std::string_view bytes)
{
    if (bytes.empty()) {
        return before;
    }
    if (!m_added || m_added->room() < bytes.size()) {
        m_added =
            std::make_shared<TextChunk>(std::max(kAddedChunkBytes, bytes.size()), m_text.utf8());
    }
    const std::uint64_t start = m_added->size();
    m_added->append(bytes);
    // Typing appends to the piece typed just before, so a long session keeps few pieces.
    if (before) {
        const Piece &last = lastPiece(before);
        if (last.chunk.get() == m_added.get() && last.start + last.length == start) {
            return extendLast(before, bytes.size());
        }
    }
    return merge(before, leaf(makePiece(m_added, start, bytes.size())));
}

TextBuffer::StepKind TextBuffer::stepKind(std::uint64_t length, std::string_view bytes,
                                          const PieceTree &removed, EditGrouping grouping) const
{
    if (grouping != EditGrouping::Typing) {
        return StepKind::Other;
    }
    if (isOneCharacter(bytes, m_text.utf8())) {
        return StepKind::Typing;
    }
    const TextSummary gone = summaryOf(removed);
    if (bytes.empty() && length > 0 && gone.chars == 1 && gone.eolBytes == 0) {
        return StepKind::Erasing;
    }
    return StepKind::Other;
}

void TextBuffer::record(std::uint64_t offset, std::uint64_t length, std::uint64_t inserted,
                        PieceTree removed, StepKind kind)
{
    m_redo.clear();
    if (m_stepOpen && !m_undo.empty() && m_undo.back().kind == kind) {
        Step &last = m_undo.back();
        if (kind == StepKind::Typing && length == 0 && offset == last.offset + last.length) {
            last.length += inserted;
            return;
        }
        if (kind == StepKind::Erasing && offset + length == last.offset) {
            last.removed = merge(removed, last.removed);
            last.offset = offset;
            return;
        }
        if (kind == StepKind::Erasing && offset == last.offset) {
            last.removed = merge(last.removed, removed);
            return;
        }
    }
    m_undo.push_back(Step{offset, inserted, std::move(removed), kind});
    m_stepOpen = true;
}

TextChange TextBuffer::swap(Step &step)
{
    auto [before, rest] = split(m_text.m_root, step.offset);
    auto [current, after] = split(rest, step.length);
    m_text.m_root = merge(merge(before, step.removed), after);
    TextChange change{step.offset, step.length, summaryOf(step.removed).bytes};
    step.length = change.inserted;
    step.removed = std::move(current);
    return change;
}

std::optional<TextChange> TextBuffer::undo()
{
    m_stepOpen = false;
    if (m_undo.empty()) {
        return std::nullopt;
    }
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    const TextChange change = swap(step);
    m_redo.push_back(std::move(step));
    return change;
}

std::optional<TextChange> TextBuffer::redo()
{
    m_stepOpen = false;
    if (m_redo.empty()) {
        return std::nullopt;
    }
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    const TextChange change = swap(step);
    m_undo.push_back(std::move(step));
    return change;
}

bool TextBuffer::becomeUtf8()
{
    if (m_text.m_kind != TextKind::EightBit) {
        return false;
    }
    const auto ascii = [](const Step &step) { return summaryOf(step.removed).high == 0; };
    if (!m_text.ascii() || !std::all_of(m_undo.begin(), m_undo.end(), ascii) ||
        !std::all_of(m_redo.begin(), m_redo.end(), ascii)) {
        return false;
    }
    m_text.m_kind = TextKind::Utf8;
    // The store counts characters by the kind it was made for; new text goes to a UTF-8 one.
    m_added.reset();
    return true;
}

} // namespace ordelo::core
