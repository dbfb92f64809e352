#include "cli/create.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct count_case {
    std::string text;
    std::optional<std::int64_t> bytes;
};

// --size and --fit take bytes as users write them: thousands with K, M, G and T, 1024s with KiB, MiB,
// GiB and TiB, the B optional, any case; nothing else.
TEST(byte_counts, areReadAsUsersWriteThem)
{
    const count_case cases[] = {
        {"700000000", 700'000'000},   {"700M", 700'000'000},
        {"700mb", 700'000'000},       {"650MiB", 650LL << 20},
        {"4GiB", 4LL << 30},          {"1k", 1000},
        {"2T", 2'000'000'000'000},    {"1.5G", std::nullopt},
        {"0", std::nullopt},          {"", std::nullopt},
        {"M", std::nullopt},          {"12x", std::nullopt},
        {"12 M", std::nullopt},       {"12MiBB", std::nullopt},
        {"-5", std::nullopt},         {"9999999999999999999", std::nullopt},
        {"9000000TiB", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velmux_cli::parse_byte_count(c.text), c.bytes) << '"' << c.text << '"';
    }
}

} // namespace
