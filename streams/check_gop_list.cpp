#include "check_steps.h"

#include "messages.h"
#include "packetizers.h"
#include "range_reader.h"
#include "stream_rules.h"

#include "dpg/gop_list.h"
#include "dpg/mpeg1_video.h"
#include "dpg/picture_walk.h"

#include "dpg/byte_order.h"
#include "dpg/text_forms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

namespace streams::check_steps {
namespace {

// ---- The GOP list: every entry must let a player seek to an I picture, and every I picture needs one.

constexpr auto gop_entry_size = static_cast<std::int64_t>(dpg::gop_entry_size);

// The first entry that shows a fault, and how many show it.
struct entry_fault {
    std::int64_t count = 0;
    std::int64_t entry = 0;
    dpg::gop_entry first;
    std::int64_t expected = -1; // the frame or offset the first entry should have held, where known

    // Call it once per faulty entry, in list order: the first call fills the other fields, later
    // ones just raise count. Faults at entries 4, 7 and 9 leave entry 4 and count 3.
    void add(std::int64_t index, dpg::gop_entry e, std::int64_t should_be = -1)
    {
        if (count++ == 0) {
            entry = index;
            first = e;
            expected = should_be;
        }
    }
};

struct gop_faults {
    entry_fault not_sorted;
    dpg::gop_entry previous;
    entry_fault outside;
    entry_fault offset;
    entry_fault frame;
};

// The I picture that `offset` begins, if any.
const dpg::walked_picture* intra_at(const std::vector<dpg::walked_picture>& intra, std::int64_t offset)
{
    // intra has to ascend by start. The search finds the first picture that starts after offset,
    // so the one before it is the last that starts at or before it: with starts 0, 5000 and 9000,
    // offset 5000 stops at 9000 and steps back to 5000.
    auto after = std::upper_bound(intra.begin(), intra.end(), offset,
                                  [](std::int64_t at, const dpg::walked_picture& p) { return at < p.start; });
    if (after == intra.begin()) {
        return nullptr;
    }
    const auto& candidate = *std::prev(after);
    // An offset between two starts, such as 6000 above, reaches the same candidate, so begins_at
    // has to decide.
    return candidate.begins_at(offset) ? &candidate : nullptr;
}

// The I picture shown as `frame`, if any.
const dpg::walked_picture* intra_shown(const std::vector<dpg::walked_picture>& by_display, std::int64_t frame)
{
    // by_display has to ascend by display number. The search stops at the first picture not shown
    // before frame, which may be a later one, hence the equality test.
    const auto found =
        std::lower_bound(by_display.begin(), by_display.end(), frame,
                         [](const dpg::walked_picture& p, std::int64_t f) { return p.display_number < f; });
    return found != by_display.end() && found->display_number == frame ? &*found : nullptr;
}

void report_entry_faults(const gop_faults& faults, std::int64_t video_size, report& out)
{
    if (faults.not_sorted.count > 0) {
        const auto& f = faults.not_sorted;
        out.add(severity::warning, "gop-list-not-sorted",
                text::gop_list_not_sorted(f.entry, f.first.frame, f.first.offset, faults.previous.frame,
                                          faults.previous.offset, f.count),
                {num("entry", f.entry), num("frame", f.first.frame), num("offset", f.first.offset),
                 num("previous_frame", faults.previous.frame), num("previous_offset", faults.previous.offset),
                 num("entries_affected", f.count)});
    }
    if (faults.outside.count > 0) {
        const auto& f = faults.outside;
        out.add(severity::error, "gop-list-offset-outside-video",
                text::gop_offset_outside_video(f.entry, f.first.offset, video_size, f.count),
                {num("entry", f.entry), num("offset", f.first.offset), num("video_size", video_size),
                 num("entries_affected", f.count)});
    }
    if (faults.offset.count > 0) {
        const auto& f = faults.offset;
        out.add(severity::error, "gop-list-entry-offset", text::gop_entry_offset(f.entry, f.first.offset, f.count),
                {num("entry", f.entry), num("frame", f.first.frame), num("offset", f.first.offset),
                 num("entries_affected", f.count)});
    }
    if (faults.frame.count > 0) {
        const auto& f = faults.frame;
        std::vector<finding_number> numbers{num("entry", f.entry), num("frame", f.first.frame),
                                            num("offset", f.first.offset)};
        if (f.expected >= 0) {
            numbers.push_back(num("intra_frame", f.expected));
        }
        numbers.push_back(num("entries_affected", f.count));
        out.add(severity::warning, "gop-list-entry-frame",
                text::gop_entry_frame(f.entry, f.first.frame, f.first.offset, f.expected, f.count), std::move(numbers));
    }
}

// I pictures that no entry names, by offset or by frame: a seek meant for one lands on the listed I
// picture before it.
void report_missing_intra(const check_context& ctx, const video_facts& facts, const std::vector<bool>& named,
                          report& out)
{
    std::int64_t missing = 0;
    std::int64_t first_missing = 0;
    std::int64_t longest = 0;
    std::int64_t reachable = 0; // display number of the last I picture seeking can land on
    bool pending = false;
    for (std::size_t i = 0; i < facts.intra.size(); ++i) {
        const auto frame = facts.intra[i].display_number;
        if (!named[i]) {
            if (missing++ == 0) {
                first_missing = frame;
            }
            pending = true;
            continue;
        }
        if (pending) {
            longest = std::max(longest, frame - reachable);
        }
        reachable = frame;
        pending = false;
    }
    // No named picture closes a run at the end, so its gap reaches to the stream's end: 36 named
    // last of 48 pictures gives 12.
    if (pending) {
        longest = std::max(longest, facts.pictures - reachable);
    }
    if (missing == 0) {
        return;
    }
    std::vector<finding_number> numbers{num("intra_pictures", missing), num("first_frame", first_missing),
                                        num("longest_gap_frames", longest)};
    if (ctx.fps > 0) {
        numbers.push_back(real("longest_gap_seconds", static_cast<double>(longest) / ctx.fps));
    }
    out.add(severity::warning, "gop-list-missing-intra",
            text::gop_missing_intra(missing, first_missing, longest, ctx.fps), std::move(numbers));
}

} // namespace

io::io_status check_gop_list(const check_context& ctx, const video_facts& facts, report& out, check_report& result)
{
    const auto range = dpg::gop_list_range(ctx.file);
    if (range && range->size <= 0) {
        out.add(severity::warning, "gop-list-empty", text::gop_list_empty(range->size),
                {num("gop_list_size", range->size)});
    }
    // No list, an empty one or one that does not fit in the file ends the check without a failure;
    // the last gets no finding here.
    if (!range || range->size <= 0 || !io::range_fits(range->offset, range->size, ctx.file_size)) {
        return std::nullopt;
    }
    const std::int64_t count = range->size / gop_entry_size;
    out.add(severity::info, "gop-list", text::gop_list(count, range->offset, range->size),
            {num("gop_list_offset", range->offset), num("gop_list_size", range->size), num("entries", count)});
    if (range->size % gop_entry_size != 0) {
        out.add(severity::warning, "gop-list-size", text::gop_list_size(range->size),
                {num("gop_list_size", range->size), num("entry_size", gop_entry_size)});
    }
    const auto video_size = ctx.file.header.VideoStreamSize;
    // Without a sequence header there are no pictures to compare the entries with.
    const bool compare = facts.sequence.has_value();
    // The search by frame needs this sorted copy; facts.intra keeps the stream order that intra_at
    // and named rely on.
    auto by_display = facts.intra;
    std::stable_sort(by_display.begin(), by_display.end(),
                     [](const auto& a, const auto& b) { return a.display_number < b.display_number; });
    std::vector<bool> named(facts.intra.size(), false);
    const auto mark = [&](const dpg::walked_picture* picture) {
        if (picture != nullptr) {
            // picture may point into by_display, whose positions need not match those of named, so
            // its start is looked up in facts.intra to get the index.
            const auto at = intra_at(facts.intra, picture->start);
            named[static_cast<std::size_t>(at - facts.intra.data())] = true;
        }
    };
    // The list is read in pieces and judged entry by entry: a header may name gigabytes of it. The graph
    // marks the entries in ascending order of frame, those past the stream's last picture once, so that
    // what it holds is bounded by the stream, not by the list.
    gop_faults faults;
    std::optional<dpg::gop_entry> previous;
    std::int64_t marked_frame = -1;
    bool marked_past_end = false;
    std::int64_t index = 0;
    const auto judge = [&](std::span<const dpg::gop_entry> piece) {
        for (const auto e : piece) {
            const auto at_index = index++;
            // Both values must rise strictly, so a repeated entry counts as unsorted. Each entry
            // is compared with its direct neighbour: frames 0, 30, 15 and 45 with rising offsets
            // give one fault, at 15.
            const bool sorted = !previous || (e.frame > previous->frame && e.offset > previous->offset);
            if (!sorted) {
                // This has to come before add raises the count and before previous moves on to e.
                if (faults.not_sorted.count == 0) {
                    faults.previous = *previous;
                }
                faults.not_sorted.add(at_index, e);
            }
            previous = e;
            const bool past_end = e.frame >= facts.pictures;
            // With 100 pictures, entries for frames 90, 100 and 120 leave marks at 90 and 100; 120
            // is skipped because a mark past the end exists. An entry that steps back leaves none.
            if (ctx.fps > 0 && e.frame > marked_frame && !(past_end && marked_past_end)) {
                marked_frame = e.frame;
                marked_past_end = past_end;
                result.gop_entry_seconds.push_back(static_cast<double>(e.frame) / ctx.fps);
            }
            if (e.offset < 0 || e.offset >= video_size) {
                faults.outside.add(at_index, e);
                continue;
            }
            if (!compare) {
                continue;
            }
            const auto* at_offset = intra_at(facts.intra, e.offset);
            const auto* shown = intra_shown(by_display, e.frame);
            mark(at_offset);
            mark(shown);
            if (at_offset == nullptr) {
                faults.offset.add(at_index, e);
            }
            if (at_offset != nullptr ? at_offset->display_number != e.frame : shown == nullptr) {
                faults.frame.add(at_index, e, at_offset != nullptr ? at_offset->display_number : -1);
            }
        }
        return true;
    };
    if (auto failure = dpg::read_gop_list(ctx.input, *range, judge)) {
        return failure;
    }
    report_entry_faults(faults, video_size, out);
    if (compare) {
        report_missing_intra(ctx, facts, named, out);
    }
    return std::nullopt;
}

} // namespace streams::check_steps
