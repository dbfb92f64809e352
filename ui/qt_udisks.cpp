/*
 * Lists drives and volumes and lets them go by calling UDisks2 over D-Bus. For a listing,
 * objects() fetches every managed object in one call, add_managed_objects() unpacks the reply into
 * a map by object path and interface, and udisks_records() turns that map into plain records.
 * Unmount and power-off share call(), and answer_of() translates each reply into success or an
 * error. The calls block the calling thread, for up to two minutes each.
 */
#include "qt_udisks.h"

#include "qt_text.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>

namespace {

const QString service = QString::fromLatin1(card::udisks_service);
const QString root = QString::fromLatin1(card::udisks_root);
const QString object_manager = QStringLiteral("org.freedesktop.DBus.ObjectManager");

// Unmount waits until the kernel has written the volume out; a slow card takes its time.
constexpr int call_timeout_ms = 120'000;

using interfaces = QMap<QString, QVariantMap>;

// A property that is absent gives an invalid variant and so an empty text; flag_of() gives false
// in the same way. UDisks2 objects need not carry every property.
std::string text_of(const QVariantMap& map, const char* name)
{
    return to_utf8(map.value(QString::fromLatin1(name)).toString());
}

bool flag_of(const QVariantMap& map, const char* name)
{
    return map.value(QString::fromLatin1(name)).toBool();
}

// A byte string with its NUL at the end, as UDisks2 sends paths (ay).
std::string bytes_text(QByteArray bytes)
{
    // The bytes "/mnt/card" followed by a NUL become the nine characters alone. Without this the
    // NUL would stay inside the std::string and comparisons with ordinary paths would fail.
    while (!bytes.isEmpty() && bytes.back() == '\0') {
        bytes.chop(1);
    }
    return bytes.toStdString();
}

std::vector<std::string> byte_strings_of(const QVariant& value)
{
    QList<QByteArray> list;
    // QtDBus hands over an array of byte arrays still packed in a QDBusArgument, which has to be
    // streamed out. An absent property is not one, and gives an empty list.
    if (value.canConvert<QDBusArgument>()) {
        value.value<QDBusArgument>() >> list;
    }
    std::vector<std::string> texts;
    for (const auto& bytes : list) {
        texts.push_back(bytes_text(bytes));
    }
    return texts;
}

card::bus_answer answer_of(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage) {
        return card::answer_of_error(to_utf8(reply.errorName()), to_utf8(reply.errorMessage()));
    }
    // A message that is neither an error nor a reply, such as an invalid one, is reported under a
    // D-Bus error name too, so that callers have one kind of failure to handle.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return card::answer_of_error("org.freedesktop.DBus.Error.NoServer", "UDisks2 did not answer");
    }
    return {};
}

} // namespace

// The tests for a drive and for a block device are independent, so an object with both interfaces
// gives a record of each kind, and one with neither is passed over.
card::udisks_objects udisks_records(const udisks_object_map& objects)
{
    const QString block_interface = QString::fromLatin1(card::udisks_block_interface);
    const QString filesystem_interface = QString::fromLatin1(card::udisks_filesystem_interface);
    const QString drive_interface = QString::fromLatin1(card::udisks_drive_interface);
    card::udisks_objects records;
    for (const auto& [path, by_interface] : objects) {
        if (const auto drive = by_interface.find(drive_interface); drive != by_interface.end()) {
            const auto& p = drive->second;
            card::udisks_drive record;
            record.object = to_utf8(path);
            record.vendor = text_of(p, "Vendor");
            record.model = text_of(p, "Model");
            record.connection_bus = text_of(p, "ConnectionBus");
            record.removable = flag_of(p, "Removable");
            record.media_removable = flag_of(p, "MediaRemovable");
            record.ejectable = flag_of(p, "Ejectable");
            record.can_power_off = flag_of(p, "CanPowerOff");
            records.drives.push_back(std::move(record));
        }
        if (const auto block = by_interface.find(block_interface); block != by_interface.end()) {
            const auto& p = block->second;
            card::udisks_block record;
            record.object = to_utf8(path);
            // Device is a byte string rather than a D-Bus string, hence the separate way of
            // reading it.
            record.device = bytes_text(p.value(QStringLiteral("Device")).toByteArray());
            // An object path has a D-Bus type of its own and must be taken out as one. The text
            // has the same form as a drive record's object, so the two can be matched.
            record.drive = to_utf8(p.value(QStringLiteral("Drive")).value<QDBusObjectPath>().path());
            record.id_label = text_of(p, "IdLabel");
            record.id_type = text_of(p, "IdType");
            record.id_uuid = text_of(p, "IdUUID");
            record.size = p.value(QStringLiteral("Size")).toULongLong();
            record.hint_ignore = flag_of(p, "HintIgnore");
            record.hint_system = flag_of(p, "HintSystem");
            // A filesystem counts on a block device alone. One that is not mounted still sets
            // has_filesystem, with an empty list of mount points.
            if (const auto filesystem = by_interface.find(filesystem_interface); filesystem != by_interface.end()) {
                record.has_filesystem = true;
                record.mount_points = byte_strings_of(filesystem->second.value(QStringLiteral("MountPoints")));
            }
            records.blocks.push_back(std::move(record));
        }
    }
    return records;
}

// Merges into what the map already holds: the same interface of the same object is replaced, other
// entries stay. When it returns false the map is untouched.
bool add_managed_objects(const QDBusMessage& reply, udisks_object_map& objects)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return false;
    }
    QMap<QDBusObjectPath, interfaces> managed;
    // The reply nests three maps, from object path to interface name to property name; the
    // declared type of the target must match that shape for Qt to unpack it.
    reply.arguments().constFirst().value<QDBusArgument>() >> managed;
    for (auto object = managed.cbegin(); object != managed.cend(); ++object) {
        for (auto interface = object.value().cbegin(); interface != object.value().cend(); ++interface) {
            objects[object.key().path()][interface.key()] = interface.value();
        }
    }
    return true;
}

card::bus_answer qt_udisks_client::objects(card::udisks_objects& found)
{
    // Cleared first, so that a failed call does not leave an earlier listing in place.
    found = {};
    const auto request =
        QDBusMessage::createMethodCall(service, root, object_manager, QStringLiteral("GetManagedObjects"));
    const auto reply = bus_.call(request, QDBus::Block, call_timeout_ms);
    auto answer = answer_of(reply);
    udisks_object_map objects;
    if (answer.ok() && add_managed_objects(reply, objects)) {
        found = udisks_records(objects);
    }
    return answer;
}

// The argument is the D-Bus object path from a block record's object, not its device file.
card::bus_answer qt_udisks_client::unmount(const std::string& block)
{
    return call(from_utf8(block), card::udisks_filesystem_interface, QStringLiteral("Unmount"));
}

// Takes a drive's object path, as found in a drive record's object or a block record's drive.
card::bus_answer qt_udisks_client::power_off(const std::string& drive)
{
    return call(from_utf8(drive), card::udisks_drive_interface, QStringLiteral("PowerOff"));
}

card::bus_answer qt_udisks_client::call(const QString& object, const char* interface, const QString& method)
{
    auto request = QDBusMessage::createMethodCall(service, object, QString::fromLatin1(interface), method);
    // UDisks2 asks polkit, which may ask the user for a password before it lets a volume go.
    request.setInteractiveAuthorizationAllowed(true);
    // UDisks2's methods take an a{sv} of options: none.
    request << QVariantMap();
    // The answer carries success or the error; values in the reply are not looked at. The long
    // timeout also has to cover the time a user takes over a password.
    return answer_of(bus_.call(request, QDBus::Block, call_timeout_ms));
}
