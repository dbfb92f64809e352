/*
 * Joins the block devices and drives that a D-Bus client recorded into the list of cards. The two
 * lookups return pointers into the object's own vectors, so these hold only until the vectors
 * change.
 */
#include "udisks.h"

#include <algorithm>

namespace card {

const udisks_drive* udisks_objects::drive(const std::string& object) const
{
    const auto found = std::find_if(drives.begin(), drives.end(), [&](const auto& d) { return d.object == object; });
    return found == drives.end() ? nullptr : &*found;
}

const udisks_block* udisks_objects::block_mounted_at(const std::string& mount_point) const
{
    const auto found = std::find_if(blocks.begin(), blocks.end(), [&](const udisks_block& b) {
        return b.has_filesystem &&
               std::find(b.mount_points.begin(), b.mount_points.end(), mount_point) != b.mount_points.end();
    });
    return found == blocks.end() ? nullptr : &*found;
}

std::vector<udisks_card> udisks_cards(const udisks_objects& objects)
{
    std::vector<udisks_card> cards;
    for (const auto& block : objects.blocks) {
        if (!block.has_filesystem || block.mount_points.empty() || block.hint_ignore) {
            continue;
        }
        const auto* drive = objects.drive(block.drive);
        // A block whose drive path matches no record, such as "/" for a loop device, gets nullptr
        // here and is dropped before a flag is read.
        if (drive == nullptr || !(drive->removable || drive->media_removable || drive->ejectable)) {
            continue;
        }
        cards.push_back({block, *drive});
    }
    return cards;
}

} // namespace card
