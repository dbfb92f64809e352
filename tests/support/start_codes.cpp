#include "start_codes.h"

namespace velmux_test {

std::vector<start_code> find_start_codes(const bytes& video)
{
    std::vector<start_code> codes;
    // Adding to i rather than subtracting from the size keeps streams under 3 bytes from wrapping
    // the unsigned bound.
    for (std::size_t i = 0; i + 3 < video.size(); ++i) {
        if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1) {
            codes.push_back({static_cast<std::int64_t>(i), video[i + 3]});
        }
    }
    return codes;
}

std::vector<oracle_picture> oracle_pictures(const bytes& video)
{
    const auto codes = find_start_codes(video);
    const auto end_of = [&](std::size_t k) {
        return k + 1 < codes.size() ? codes[k + 1].offset : static_cast<std::int64_t>(video.size());
    };
    std::vector<oracle_picture> pictures;
    std::int64_t group_base = 0;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        if (codes[k].code == 0xB8) {
            // Consecutive GOP headers set the same base, as no picture is added between them.
            group_base = static_cast<std::int64_t>(pictures.size());
        }
        if (codes[k].code != 0x00) {
            continue;
        }
        oracle_picture p;
        p.offset = codes[k].offset;
        p.start = p.offset;
        for (std::size_t back = k; back-- > 0;) {
            const auto code = codes[back].code;
            if (code == 0xB2 || code == 0xB5) {
                continue;
            }
            // 12 is the 4-byte start code plus 8 header bytes.
            const bool whole_sequence = code == 0xB3 && end_of(back) - codes[back].offset >= 12;
            if (code != 0xB8 && !whole_sequence) {
                break;
            }
            p.start = codes[back].offset;
        }
        const auto at = static_cast<std::size_t>(p.offset);
        // The header's fields count only when they come before the next start code.
        if (end_of(k) - p.offset >= 6) {
            // Bytes 01 48 after the start code give type (0x48 >> 3) & 7 = 1 and temporal
            // reference (1 << 2) | 1 = 5.
            p.type = (video[at + 5] >> 3) & 7;
            p.display_number = group_base + ((video[at + 4] << 2) | (video[at + 5] >> 6));
        } else {
            p.display_number = group_base;
        }
        pictures.push_back(p);
    }
    return pictures;
}

std::vector<oracle_entry> oracle_gop_entries(const bytes& video)
{
    std::vector<oracle_entry> entries;
    for (const auto& p : oracle_pictures(video)) {
        if (p.type == 1) {
            entries.push_back({p.display_number, p.start});
        }
    }
    return entries;
}

} // namespace velmux_test
