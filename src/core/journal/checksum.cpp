/*
 * Computes a 64-bit checksum incrementally: update cuts the input into 32-byte blocks, each mixed
 * into four lanes, and holds leftover bytes in m_tail until a later call completes a block. value
 * reads lanes and tail without changing them, so feeding may go on, and the same bytes give the
 * same result however they are cut.
 */
#include "core/journal/checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ordelo::core::journal {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// Reads bytes as little-endian on any host, so a stored checksum matches across machines; memcpy
// allows unaligned addresses.
std::uint64_t load64(const char *at)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

std::uint32_t load32(const char *at)
{
    std::uint32_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap32(word);
    }
    return word;
}

std::uint64_t round(std::uint64_t lane, std::uint64_t word)
{
    return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}

std::uint64_t merge(std::uint64_t value, std::uint64_t lane)
{
    return (value ^ round(0, lane)) * kPrime1 + kPrime4;
}

} // namespace

Checksum::Checksum(std::uint64_t seed)
    : m_lanes{seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1}, m_seed(seed)
{
}

void Checksum::consumeBlock(const char *block)
{
    // Lane i takes bytes [8i, 8i+8) of the block.
    for (std::size_t lane = 0; lane < m_lanes.size(); ++lane) {
        m_lanes[lane] = round(m_lanes[lane], load64(block + lane * 8));
    }
}

void Checksum::update(std::string_view bytes)
{
    m_total += bytes.size();
    // A held partial block is filled first: with 20 bytes held and 30 fed, 12 complete it and 18
    // go on.
    if (m_tailSize > 0) {
        const std::size_t taken = std::min(bytes.size(), m_tail.size() - m_tailSize);
        std::memcpy(m_tail.data() + m_tailSize, bytes.data(), taken);
        m_tailSize += taken;
        bytes.remove_prefix(taken);
        if (m_tailSize < m_tail.size()) {
            return;
        }
        consumeBlock(m_tail.data());
        m_tailSize = 0;
    }
    while (bytes.size() >= m_tail.size()) {
        consumeBlock(bytes.data());
        bytes.remove_prefix(m_tail.size());
    }
    std::memcpy(m_tail.data(), bytes.data(), bytes.size());
    m_tailSize = bytes.size();
}

std::uint64_t Checksum::value() const
{
    std::uint64_t value = 0;
    // Under 32 bytes fed in all, no lane was ever touched, so the value starts from the seed.
    if (m_total >= m_tail.size()) {
        value = std::rotl(m_lanes[0], 1) + std::rotl(m_lanes[1], 7) + std::rotl(m_lanes[2], 12) +
                std::rotl(m_lanes[3], 18);
        for (const std::uint64_t lane : m_lanes) {
            value = merge(value, lane);
        }
    } else {
        value = m_seed + kPrime5;
    }
    value += m_total;
    const char *at = m_tail.data();
    std::size_t left = m_tailSize;
    // The tail, under 32 bytes, folds in 8, then 4, then 1 byte at a time: 13 bytes go as 8+4+1.
    for (; left >= 8; left -= 8, at += 8) {
        value ^= round(0, load64(at));
        value = std::rotl(value, 27) * kPrime1 + kPrime4;
    }
    if (left >= 4) {
        value ^= load32(at) * kPrime1;
        value = std::rotl(value, 23) * kPrime2 + kPrime3;
        left -= 4;
        at += 4;
    }
    for (; left > 0; --left, ++at) {
        value ^= static_cast<std::uint64_t>(static_cast<unsigned char>(*at)) * kPrime5;
        value = std::rotl(value, 11) * kPrime1;
    }
    // Shifts and multiplies spread every input bit over the whole result.
    value ^= value >> 33;
    value *= kPrime2;
    value ^= value >> 29;
    value *= kPrime3;
    value ^= value >> 32;
    return value;
}

std::uint64_t checksumOf(std::string_view bytes, std::uint64_t seed)
{
    Checksum checksum(seed);
    checksum.update(bytes);
    return checksum.value();
}

} // namespace ordelo::core::journal
