/*
 * Asks UDisks2 for its objects, for an unmount and for a power-off, over one sd-bus connection
 * opened on construction and kept. Requests go through call(), which turns a failure into a
 * bus_answer by the D-Bus error's name or, without one, by the negative errno. The answer with the
 * objects is read in a single forward pass, from objects to interfaces to properties, and a
 * container that was entered has to be left before the next one is begun. Without sd-bus, a client
 * that answers no_service takes its place.
 */
#include "udisks_client.h"

#ifdef VELMUX_HAVE_SDBUS
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>
#include <functional>
#endif

namespace card {

// Decides by the error name alone and passes the message on as it came. The no_service names cover
// a bus on which nobody owns the service's name as well as a bus that cannot be reached; a refused
// permission comes out as failed.
bus_answer answer_of_error(const std::string& name, const std::string& message)
{
    bus_answer answer;
    answer.error = name;
    answer.message = message;
    if (name == udisks_busy_error) {
        answer.outcome = bus_answer::kind::busy;
    } else if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
               name == "org.freedesktop.DBus.Error.NameHasNoOwner" || name == "org.freedesktop.DBus.Error.NoServer" ||
               name == "org.freedesktop.DBus.Error.FileNotFound") {
        answer.outcome = bus_answer::kind::no_service;
    } else {
        answer.outcome = bus_answer::kind::failed;
    }
    return answer;
}

namespace {

#ifdef VELMUX_HAVE_SDBUS

// Unmount waits until the kernel has written the volume out; a slow card takes its time.
constexpr std::uint64_t call_timeout_usec = 120'000'000;

struct message_deleter {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using message_handle = std::unique_ptr<sd_bus_message, message_deleter>;

// A plain unref could leave queued messages unsent; this call sends them and closes the connection
// first.
struct bus_deleter {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

// For errors that come without a D-Bus name, so `error` stays empty. sd-bus returns errors as
// negative errno values, hence the -code for strerror: -ENOENT gives no_service, -ETIMEDOUT gives
// failed.
bus_answer failure_of(int code, std::string_view what)
{
    bus_answer answer;
    answer.outcome = code == -ENOENT || code == -ECONNREFUSED ? bus_answer::kind::no_service : bus_answer::kind::failed;
    answer.message = std::string(what) + ": " + std::strerror(-code);
    return answer;
}

// Reads the value of a variant whose contents are `contents`, when they are what `expected` says;
// skips it otherwise, so that a property of another type than UDisks2 documents is left empty.
class property_reader {
public:
    explicit property_reader(sd_bus_message* message) : message_(message) {}

    int text(std::string& value) { return string_of("s", value); }
    int object(std::string& value) { return string_of("o", value); }
    int flag(bool& value)
    {
        return read_if("b", [&] {
            // sd-bus writes a 'b' as a whole int, which would overrun a bool.
            int flag = 0;
            const int r = sd_bus_message_read_basic(message_, 'b', &flag);
            value = flag != 0;
            return r;
        });
    }
    int count(std::uint64_t& value)
    {
        return read_if("t", [&] { return sd_bus_message_read_basic(message_, 't', &value); });
    }
    // A byte string with its NUL at the end, as UDisks2 sends paths.
    int bytes(std::string& value)
    {
        return read_if("ay", [&] { return read_byte_string(value); });
    }
    int byte_strings(std::vector<std::string>& values)
    {
        return read_if("aay", [&] {
            int r = sd_bus_message_enter_container(message_, 'a', "ay");
            if (r < 0) {
                return r;
            }
            std::string value;
            // The reader gives 0 at the end of the outer array and a negative number on an error;
            // only after the 0 may the array be left. Strings are appended to what `values`
            // already holds.
            while ((r = read_byte_string(value)) > 0) {
                values.push_back(value);
            }
            return r < 0 ? r : sd_bus_message_exit_container(message_);
        });
    }
    // An unwanted variant has to be consumed too: sd-bus refuses to leave a dictionary entry whose
    // contents are not read to the end.
    int skip() { return sd_bus_message_skip(message_, "v"); }

private:
    // A string ("s") or an object path ("o").
    int string_of(const char* type, std::string& value)
    {
        return read_if(type, [&] {
            const char* text = nullptr;
            const int r = sd_bus_message_read_basic(message_, type[0], &text);
            // The text belongs to the message, so it is copied while that is alive; a failed read
            // leaves `value` empty.
            value = r >= 0 && text != nullptr ? text : "";
            return r;
        });
    }

    // Gives 1 for a string read, 0 at the end of the enclosing array and a negative errno on an
    // error. The data lies inside the message and is copied; the ten bytes of "/dev/sdb1" with its
    // NUL become nine characters.
    int read_byte_string(std::string& value)
    {
        const void* data = nullptr;
        std::size_t size = 0;
        const int r = sd_bus_message_read_array(message_, 'y', &data, &size);
        if (r <= 0) {
            return r;
        }
        value.assign(static_cast<const char*>(data), size);
        while (!value.empty() && value.back() == '\0') {
            value.pop_back();
        }
        return 1;
    }

    // Peeking does not move the read position, so a variant of another type can still be skipped
    // whole. After an error the position may be inside the variant, so the caller has to give up
    // the message and not try the next property.
    int read_if(const char* expected, const std::function<int()>& read)
    {
        char type = 0;
        const char* contents = nullptr;
        int r = sd_bus_message_peek_type(message_, &type, &contents);
        if (r < 0) {
            return r;
        }
        if (type != 'v' || contents == nullptr || std::strcmp(contents, expected) != 0) {
            return skip();
        }
        if ((r = sd_bus_message_enter_container(message_, 'v', contents)) < 0 || (r = read()) < 0) {
            return r;
        }
        return sd_bus_message_exit_container(message_);
    }

    // Borrowed: the message_handle in objects() keeps the message alive during the read.
    sd_bus_message* message_;
};

// One interface's properties, read into the records of the object they belong to.
int read_properties(sd_bus_message* reply, const std::string& interface, udisks_block& block, udisks_drive& drive,
                    bool& is_block, bool& is_drive)
{
    const bool block_interface = interface == udisks_block_interface;
    const bool filesystem_interface = interface == udisks_filesystem_interface;
    const bool drive_interface = interface == udisks_drive_interface;
    // These flags only turn from false to true, because an object's interfaces arrive in separate
    // calls and a later one must not undo what an earlier one found.
    is_block = is_block || block_interface;
    is_drive = is_drive || drive_interface;
    block.has_filesystem = block.has_filesystem || filesystem_interface;
    property_reader value(reply);
    int r = sd_bus_message_enter_container(reply, 'a', "{sv}");
    // Entering gives a positive number for another entry and 0 at the array's end. An error leaves
    // r negative, which is how the return below tells the two ways out apart.
    while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* name_text = nullptr;
        if ((r = sd_bus_message_read_basic(reply, 's', &name_text)) < 0) {
            break;
        }
        const std::string name = name_text;
        // The interface is compared along with the name, so that a property of the same name on
        // another interface does not land in these records.
        if (block_interface && name == "Device") {
            r = value.bytes(block.device);
        } else if (block_interface && name == "Drive") {
            r = value.object(block.drive);
        } else if (block_interface && name == "IdLabel") {
            r = value.text(block.id_label);
        } else if (block_interface && name == "IdType") {
            r = value.text(block.id_type);
        } else if (block_interface && name == "IdUUID") {
            r = value.text(block.id_uuid);
        } else if (block_interface && name == "Size") {
            r = value.count(block.size);
        } else if (block_interface && name == "HintIgnore") {
            r = value.flag(block.hint_ignore);
        } else if (block_interface && name == "HintSystem") {
            r = value.flag(block.hint_system);
        } else if (filesystem_interface && name == "MountPoints") {
            r = value.byte_strings(block.mount_points);
        } else if (drive_interface && name == "Vendor") {
            r = value.text(drive.vendor);
        } else if (drive_interface && name == "Model") {
            r = value.text(drive.model);
        } else if (drive_interface && name == "ConnectionBus") {
            r = value.text(drive.connection_bus);
        } else if (drive_interface && name == "Removable") {
            r = value.flag(drive.removable);
        } else if (drive_interface && name == "MediaRemovable") {
            r = value.flag(drive.media_removable);
        } else if (drive_interface && name == "Ejectable") {
            r = value.flag(drive.ejectable);
        } else if (drive_interface && name == "CanPowerOff") {
            r = value.flag(drive.can_power_off);
        } else {
            r = value.skip();
        }
        // Leaves the entry just read, so that the next round starts at the following one; after a
        // failed read the loop's condition ends the loop instead.
        if (r >= 0) {
            r = sd_bus_message_exit_container(reply);
        }
    }
    return r < 0 ? r : sd_bus_message_exit_container(reply);
}

// GetManagedObjects' answer: a{oa{sa{sv}}}.
int read_objects(sd_bus_message* reply, udisks_objects& found)
{
    int r = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
    while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if ((r = sd_bus_message_read_basic(reply, 'o', &path)) < 0 ||
            (r = sd_bus_message_enter_container(reply, 'a', "{sa{sv}}")) < 0) {
            break;
        }
        // Fresh records for each object: a property that is absent or of another type keeps its
        // default and takes nothing over from the object before.
        udisks_block block;
        udisks_drive drive;
        // Both records take the path, since the interfaces that tell which of them counts are not
        // read yet. udisks_objects::drive() later matches this path against a block's `drive`.
        block.object = drive.object = path;
        bool is_block = false;
        bool is_drive = false;
        while ((r = sd_bus_message_enter_container(reply, 'e', "sa{sv}")) > 0) {
            const char* interface = nullptr;
            if ((r = sd_bus_message_read_basic(reply, 's', &interface)) < 0 ||
                (r = read_properties(reply, interface, block, drive, is_block, is_drive)) < 0 ||
                (r = sd_bus_message_exit_container(reply)) < 0) {
                break;
            }
        }
        // Leaves the array of interfaces, then the object's own entry. The break above ends only
        // the inner loop, so its error is checked again here.
        if (r < 0 || (r = sd_bus_message_exit_container(reply)) < 0 || (r = sd_bus_message_exit_container(reply)) < 0) {
            break;
        }
        // An object with neither the Block nor the Drive interface is dropped here.
        if (is_block) {
            found.blocks.push_back(std::move(block));
        }
        if (is_drive) {
            found.drives.push_back(std::move(drive));
        }
    }
    return r < 0 ? r : sd_bus_message_exit_container(reply);
}

class sdbus_udisks : public udisks_client {
public:
    sdbus_udisks()
    {
        sd_bus* bus = nullptr;
        // A failed connection is kept as a negative errno, not thrown; call() then answers with it
        // each time, and no second attempt to connect is made.
        opened_ = sd_bus_open_system(&bus);
        bus_.reset(bus);
    }

    bus_answer objects(udisks_objects& found) override
    {
        found = {};
        message_handle reply;
        auto answer = call(udisks_root, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", false, reply);
        if (!answer.ok()) {
            return answer;
        }
        if (const int r = read_objects(reply.get(), found); r < 0) {
            // Objects read before the error are thrown away, so a caller gets the whole list or an
            // empty one.
            found = {};
            return failure_of(r, "UDisks2's objects could not be read");
        }
        return answer;
    }

    // `block` is the object path (udisks_block::object), not a device name such as "/dev/sdb1":
    // the call is addressed to it.
    bus_answer unmount(const std::string& block) override
    {
        message_handle reply;
        return call(block, udisks_filesystem_interface, "Unmount", true, reply);
    }

    bus_answer power_off(const std::string& drive) override
    {
        message_handle reply;
        return call(drive, udisks_drive_interface, "PowerOff", true, reply);
    }

private:
    // A method of UDisks2; `with_options` passes the empty a{sv} of options that its own methods take.
    bus_answer call(const std::string& object, const char* interface, const char* method, bool with_options,
                    message_handle& reply)
    {
        if (opened_ < 0) {
            return failure_of(opened_, "the system bus could not be reached");
        }
        sd_bus_message* made = nullptr;
        int r = sd_bus_message_new_method_call(bus_.get(), &made, udisks_service, object.c_str(), interface, method);
        // Takes ownership before r is looked at, so that each return below releases the request.
        message_handle request(made);
        if (r < 0) {
            return failure_of(r, "UDisks2 could not be asked");
        }
        // UDisks2 asks polkit, which may ask the user for a password before it lets a volume go.
        sd_bus_message_set_allow_interactive_authorization(request.get(), 1);
        // The 0 is the number of dictionary entries, so no further arguments follow it.
        if (with_options && (r = sd_bus_message_append(request.get(), "a{sv}", 0)) < 0) {
            return failure_of(r, "UDisks2 could not be asked");
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* answer = nullptr;
        // Time spent at a password prompt counts against this limit of 120 seconds, as the reply
        // is awaited throughout.
        r = sd_bus_call(bus_.get(), request.get(), call_timeout_usec, &error, &answer);
        reply.reset(answer);
        if (r < 0) {
            // The name and message belong to `error`, so the answer copies them before it is
            // freed.
            auto result = error.name != nullptr
                              ? answer_of_error(error.name, error.message != nullptr ? error.message : "")
                              : failure_of(r, "UDisks2 did not answer");
            sd_bus_error_free(&error);
            return result;
        }
        return {};
    }

    std::unique_ptr<sd_bus, bus_deleter> bus_;
    int opened_ = 0;
};

#else

class no_udisks : public udisks_client {
public:
    bus_answer objects(udisks_objects& found) override
    {
        // Cleared as in the sd-bus client, so that objects from an earlier use of the record do
        // not remain.
        found = {};
        return none();
    }
    bus_answer unmount(const std::string&) override { return none(); }
    bus_answer power_off(const std::string&) override { return none(); }

private:
    static bus_answer none()
    {
        bus_answer answer;
        answer.outcome = bus_answer::kind::no_service;
        answer.message = "this build has no D-Bus client";
        return answer;
    }
};

#endif

} // namespace

// Gives a client even when the bus cannot be reached; that shows only in the answers to its calls.
std::unique_ptr<udisks_client> system_udisks()
{
#ifdef VELMUX_HAVE_SDBUS
    return std::make_unique<sdbus_udisks>();
#else
    return std::make_unique<no_udisks>();
#endif
}

} // namespace card
