#pragma once

#include "volume.h"

#include <optional>

// One rule for a card that Velmux writes to: a card with a send running cannot be ejected, and a card
// being ejected takes no send. It holds across programs (the window, velmux-cli, two of them at once):
// a send holds a shared lock on a file named after the volume in the user's runtime folder, an eject
// the exclusive one. Where no lock file can be made (no runtime folder), nothing is refused by it;
// UDisks2 still refuses to unmount a volume with files open. Windows, which offers no eject, takes no
// lock.
namespace card {

class volume_lock {
public:
    volume_lock() = default;
    ~volume_lock();
    volume_lock(volume_lock&& other) noexcept;
    volume_lock& operator=(volume_lock&& other) noexcept;
    volume_lock(const volume_lock&) = delete;
    volume_lock& operator=(const volume_lock&) = delete;

private:
    friend std::optional<volume_lock> lock_for_send(const volume& card);
    friend std::optional<volume_lock> lock_for_eject(const volume& card);
    static std::optional<volume_lock> take(const volume& card, bool exclusive);
    explicit volume_lock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

// Held while a send writes to the card; nullopt while the card is being ejected.
std::optional<volume_lock> lock_for_send(const volume& card);
// Held while the card is ejected; nullopt while a send writes to it.
std::optional<volume_lock> lock_for_eject(const volume& card);

} // namespace card
