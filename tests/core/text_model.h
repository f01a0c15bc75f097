#pragma once

// A plain string that answers every question the text buffer answers, the slow obvious way, for
// the buffer's tests to check it against.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ordelo::core::testing {

struct TextModel {
    TextModel(std::string text, bool isUtf8) : bytes(std::move(text)), utf8(isUtf8) {}

    std::string bytes;
    bool utf8 = false;

    // Where each line break ends: every LF, and every CR that no LF follows.  Kept until the
    // bytes change, since the checks ask for it many times over.
    const std::vector<std::uint64_t> &breakEnds() const
    {
        if (!m_built || m_indexed != bytes) {
            m_ends.clear();
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const bool lf = bytes[i] == '\n';
                const bool loneCr =
                    bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n');
                if (lf || loneCr) {
                    m_ends.push_back(i);
                }
            }
            m_indexed = bytes;
            m_built = true;
        }
        return m_ends;
    }

    std::uint64_t lineCount() const { return breakEnds().size() + 1; }

    std::uint64_t lineStart(std::uint64_t line) const
    {
        return line == 0 ? 0 : breakEnds()[line - 1] + 1;
    }

    std::uint64_t lineEnd(std::uint64_t line) const
    {
        const std::vector<std::uint64_t> &ends = breakEnds();
        if (line == ends.size()) {
            return bytes.size();
        }
        const std::uint64_t end = ends[line];
        return bytes[end] == '\n' && end > 0 && bytes[end - 1] == '\r' ? end - 1 : end;
    }

    std::uint64_t lineOfOffset(std::uint64_t offset) const
    {
        std::uint64_t line = 0;
        for (const std::uint64_t end : breakEnds()) {
            line += end < offset ? 1 : 0;
        }
        return line;
    }

    bool startsChar(std::size_t i) const
    {
        return !utf8 || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80;
    }

    std::uint64_t charOfOffset(std::uint64_t offset) const
    {
        std::uint64_t chars = 0;
        for (std::size_t i = 0; i < offset; ++i) {
            chars += startsChar(i) ? 1 : 0;
        }
        return chars;
    }

    std::uint64_t charCount() const { return charOfOffset(bytes.size()); }

    std::uint64_t offsetOfChar(std::uint64_t index) const
    {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (startsChar(i) && index-- == 0) {
                return i;
            }
        }
        return bytes.size();
    }

    // Every line break as CR LF.
    std::string text() const
    {
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r') {
                out += "\r\n";
                i += i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 1 : 0;
            } else if (bytes[i] == '\n') {
                out += "\r\n";
            } else {
                out += bytes[i];
            }
        }
        return out;
    }

private:
    mutable std::string m_indexed;
    mutable std::vector<std::uint64_t> m_ends;
    mutable bool m_built = false;
};

} // namespace ordelo::core::testing
