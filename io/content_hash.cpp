/*
 * Folds a span into 64 bits in one pass: 32-byte blocks feed four independent lanes, which are
 * merged before the tail and a final mix. No state survives a call, so the bytes must arrive as
 * one span. All arithmetic is unsigned and relies on wrapping modulo 2^64.
 */
#include "content_hash.h"

#include <cstring>

namespace io {
namespace {

constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t prime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t prime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t prime5 = 0x27D4EB2F165667C5ULL;

constexpr std::uint64_t rotate_left(std::uint64_t value, int bits)
{
    // bits must stay within 1 to 63: with 0 the right shift would be by 64, which is undefined.
    return (value << bits) | (value >> (64 - bits));
}

// The bytes' order in a word does not matter here: a hash is only compared on the machine that made it.
std::uint64_t word_at(const std::uint8_t* bytes)
{
    std::uint64_t word = 0;
    // memcpy allows a word to start at an unaligned address.
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

constexpr std::uint64_t round(std::uint64_t lane, std::uint64_t word)
{
    return rotate_left(lane + word * prime2, 31) * prime1;
}

constexpr std::uint64_t merge(std::uint64_t hash, std::uint64_t lane)
{
    return (hash ^ round(0, lane)) * prime1 + prime4;
}

} // namespace

std::uint64_t content_hash(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    std::uint64_t hash = prime5;
    // With 45 bytes, one block leaves 13: one word, then five single bytes. An empty span skips
    // every loop and reads nothing.
    if (left >= 32) {
        std::uint64_t lanes[4] = {prime1 + prime2, prime2, 0, 0 - prime1};
        for (; left >= 32; at += 32, left -= 32) {
            for (int i = 0; i < 4; ++i) {
                lanes[i] = round(lanes[i], word_at(at + 8 * i));
            }
        }
        hash =
            rotate_left(lanes[0], 1) + rotate_left(lanes[1], 7) + rotate_left(lanes[2], 12) + rotate_left(lanes[3], 18);
        for (const auto lane : lanes) {
            hash = merge(hash, lane);
        }
    }
    hash += bytes.size();
    for (; left >= 8; at += 8, left -= 8) {
        hash = rotate_left(hash ^ round(0, word_at(at)), 27) * prime1 + prime4;
    }
    for (; left > 0; ++at, --left) {
        hash = rotate_left(hash ^ (*at * prime5), 11) * prime1;
    }
    // Multiplying carries changes only towards higher bits, so these shifts bring them back down.
    hash ^= hash >> 33;
    hash *= prime2;
    hash ^= hash >> 29;
    hash *= prime3;
    hash ^= hash >> 32;
    return hash;
}

} // namespace io
