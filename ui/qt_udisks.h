#pragma once

#include "card/udisks_client.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>

#include <map>

class QDBusMessage;

// UDisks2 over Qt DBus: its objects as D-Bus gives them, read into the core's records (card/udisks.h),
// and the client that an eject calls (card/udisks_client.h).

// Object path, interface name, property name: the value as D-Bus gave it.
using udisks_object_map = std::map<QString, std::map<QString, QVariantMap>>;

// The drives and block devices among the objects.
card::udisks_objects udisks_records(const udisks_object_map& objects);

// The objects of an answer to the object manager's GetManagedObjects, added to `objects`; false for an
// answer that is none (an error, no service).
bool add_managed_objects(const QDBusMessage& reply, udisks_object_map& objects);

// UDisks2 on `bus`. Its calls block the calling thread until UDisks2 answers: an eject's job calls them on
// its worker, never the interface thread.
class qt_udisks_client : public card::udisks_client {
public:
    explicit qt_udisks_client(const QDBusConnection& bus) : bus_(bus) {}

    card::bus_answer objects(card::udisks_objects& found) override;
    card::bus_answer unmount(const std::string& block) override;
    card::bus_answer power_off(const std::string& drive) override;

private:
    card::bus_answer call(const QString& object, const char* interface, const QString& method);

    QDBusConnection bus_;
};
