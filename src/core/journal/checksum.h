#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ordelo::core::journal {

// A fast 64-bit checksum of bytes fed in pieces of any size: four lanes of multiply and rotate
// over 32-byte blocks, then a final mix.  It finds torn and damaged records and a base file
// whose bytes differ; it is no defence against anyone forging a file on purpose.
class Checksum final {
public:
    explicit Checksum(std::uint64_t seed = 0);

    void update(std::string_view bytes);
    // The checksum of every byte fed so far; more may be fed after.
    std::uint64_t value() const;

private:
    void consumeBlock(const char *block);

    std::array<std::uint64_t, 4> m_lanes{};
    std::array<char, 32> m_tail{};
    std::size_t m_tailSize = 0;
    std::uint64_t m_total = 0;
    std::uint64_t m_seed;
};

// The checksum of bytes in one piece.
std::uint64_t checksumOf(std::string_view bytes, std::uint64_t seed = 0);

} // namespace ordelo::core::journal
