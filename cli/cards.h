#pragma once

#include "exit_codes.h"

#include "card/udisks_client.h"

#include <ostream>
#include <string>
#include <vector>

namespace velmux_cli {

struct cards_options {
    std::vector<std::string> folders; // folders to describe as cards besides those found
    bool json = false;
};

// `velmux-cli cards`: the removable volumes UDisks2 has mounted (on Windows the removable drives) and
// each folder given, one row or JSON object per card.
exit_code run_cards(const cards_options& options, card::udisks_client& udisks, std::ostream& out, std::ostream& err);

struct eject_options {
    std::string card;
};

// `velmux-cli eject`: flushes, unmounts and powers off the card that holds the path, through UDisks2.
exit_code run_eject(const eject_options& options, card::udisks_client& udisks, std::ostream& out, std::ostream& err);

} // namespace velmux_cli
