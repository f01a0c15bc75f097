#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace ordelo::bench {

// Common English words, so word lengths and checkpoints come as often as in prose.
inline constexpr std::array<std::string_view, 64> kWords = {
    "the",     "of",     "and",   "to",      "a",         "in",      "is",       "it",
    "you",     "that",   "he",    "was",     "for",       "on",      "are",      "with",
    "as",      "I",      "his",   "they",    "be",        "at",      "one",      "have",
    "this",    "from",   "or",    "had",     "by",        "word",    "but",      "what",
    "some",    "we",     "can",   "out",     "other",     "were",    "all",      "there",
    "when",    "up",     "use",   "your",    "how",       "said",    "an",       "each",
    "she",     "which",  "their", "time",    "would",     "write",   "language", "number",
    "morning", "people", "water", "through", "important", "country", "question", "Yesterday",
};

// A small deterministic generator, so every run measures the same text.
class Random {
public:
    std::uint32_t next()
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(m_state >> 33);
    }

private:
    std::uint64_t m_state = 0x5eed;
};

inline std::string_view punctuationAfterWord(Random &random)
{
    const std::uint32_t roll = random.next() % 100;
    if (roll < 6) {
        return ",";
    }
    if (roll < 10) {
        return ".";
    }
    if (roll < 11) {
        return "'s";
    }
    if (roll < 12) {
        return ";";
    }
    return "";
}

// About size characters of prose in lines of about 70 ending with CR LF, as a document holds them.
inline std::string englishText(std::size_t size)
{
    constexpr std::size_t kLineLength = 70;
    Random random;
    std::string text;
    text.reserve(size + 64);
    std::size_t lineStart = 0;
    while (text.size() < size) {
        text += kWords[random.next() % kWords.size()];
        text += punctuationAfterWord(random);
        if (text.size() - lineStart >= kLineLength) {
            text += "\r\n";
            lineStart = text.size();
        } else {
            text += ' ';
        }
    }
    return text;
}

// A file of mib MiB of the prose repeated, in folder, written once and kept for later runs;
// an empty path when it could not be written whole.
inline std::filesystem::path proseFile(const std::filesystem::path &folder, std::size_t mib)
{
    const std::filesystem::path path =
        folder / ("ordelo-cypher-bench-" + std::to_string(mib) + "MiB.txt");
    const std::size_t size = mib << 20;
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == size) {
        return path;
    }
    const std::string block = englishText(std::min(size, std::size_t{16} << 20));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t written = 0; written < size; written += block.size()) {
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min(block.size(), size - written)));
    }
    out.close();
    if (!out) {
        // A cut-off file would be measured as if whole; better none at all.
        std::filesystem::remove(path);
        return {};
    }
    return path;
}

} // namespace ordelo::bench
