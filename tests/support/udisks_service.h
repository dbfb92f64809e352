#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmux_test {

#ifdef __linux__
// UDisks2 as a D-Bus service for as long as the object lives: a private bus (dbus-daemon with the
// session bus's rules) and on it python-dbusmock's object manager with the cards the test adds
// (tests/support/udisks2_mock.py). Programs find it as the system bus through DBUS_SYSTEM_BUS_ADDRESS.
class udisks_service {
public:
    explicit udisks_service(const std::filesystem::path& dir);
    ~udisks_service();
    udisks_service(const udisks_service&) = delete;
    udisks_service& operator=(const udisks_service&) = delete;

    // Why the service could not be started, for the test's skip message; empty once it runs.
    const std::string& refusal() const { return refusal_; }
    const std::string& address() const { return address_; }
    // "DBUS_SYSTEM_BUS_ADDRESS=..." for a program's environment.
    std::string environment() const { return "DBUS_SYSTEM_BUS_ADDRESS=" + address_; }

    // A drive /org/freedesktop/UDisks2/drives/NAME and its block device .../block_devices/NAME1, whose
    // file system of `type` is mounted at `mount_point`; told by InterfacesAdded. Failures throw.
    void add_card(const std::string& name, const std::string& mount_point, const std::string& label,
                  const std::string& uuid, const std::string& type = "vfat");
    // Told by InterfacesRemoved.
    void remove_card(const std::string& name);
    void set_busy(const std::string& name, bool busy);
    // Ends UDisks2's mock and leaves the bus: a system whose UDisks2 is not running.
    void stop_service();
    // The Unmount and PowerOff calls so far, in order: "Unmount /org/freedesktop/UDisks2/block_devices/sdb1".
    std::vector<std::string> calls() const;

private:
    std::string call(const std::string& method, const std::vector<std::string>& arguments) const;

    std::string refusal_;
    std::string address_;
    int bus_ = -1;  // dbus-daemon's process
    int mock_ = -1; // python-dbusmock's
};
#endif

} // namespace velmux_test
