#pragma once

#include "udisks.h"

#include <memory>
#include <string>

// A client of UDisks2: its objects, and the two calls an eject makes. The window's is built on Qt DBus
// in ui/; velmux-cli's on sd-bus (system_udisks()).
namespace card {

struct bus_answer {
    enum class kind {
        ok,
        no_service, // no system bus, no UDisks2 on it, or a build without a D-Bus client (Windows)
        busy,       // a program holds a file or folder of the volume open
        failed,     // any other refusal or error; `error` and `message` say which
    };
    kind outcome = kind::ok;
    std::string error;   // the D-Bus error name: "org.freedesktop.UDisks2.Error.NotAuthorized..."
    std::string message; // the service's own words

    bool ok() const { return outcome == kind::ok; }
};

class udisks_client {
public:
    virtual ~udisks_client() = default;
    virtual bus_answer objects(udisks_objects& found) = 0;
    // org.freedesktop.UDisks2.Filesystem.Unmount of the block device `block`, without options.
    virtual bus_answer unmount(const std::string& block) = 0;
    // org.freedesktop.UDisks2.Drive.PowerOff of `drive`.
    virtual bus_answer power_off(const std::string& drive) = 0;
};

// The answer of a D-Bus error named `name`: busy for UDisks2's DeviceBusy, no_service when nothing
// answers on the bus, failed otherwise.
bus_answer answer_of_error(const std::string& name, const std::string& message);

// UDisks2 on the system bus (DBUS_SYSTEM_BUS_ADDRESS, if set, names the bus), over sd-bus. In a build
// without sd-bus every call answers no_service.
std::unique_ptr<udisks_client> system_udisks();

} // namespace card
