/*
 * Keeps a local copy of the UDisks objects on the bus and derives the list of cards from it.
 * start() subscribes to the signals and asks for all objects; from then on each signal edits
 * `objects_` and ends in settle(), which works out the cards again. Listeners hear cardsChanged
 * only when that list differs, except for the first reply, which is always announced.
 */
#include "card_monitor.h"

#include "qt_udisks.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <algorithm>

namespace {

const QString service = QString::fromLatin1(card::udisks_service);
const QString root = QString::fromLatin1(card::udisks_root);
const QString object_manager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");

using interfaces = QMap<QString, QVariantMap>;

// A QDBusArgument of a{sa{sv}}: every interface of one object with its properties.
interfaces interfaces_of(const QVariant& value)
{
    interfaces result;
    if (value.canConvert<QDBusArgument>()) {
        value.value<QDBusArgument>() >> result;
    }
    return result;
}

QVariantMap properties_of(const QVariant& value)
{
    QVariantMap result;
    // The map arrives either still packed as a D-Bus argument or already as a plain QVariantMap,
    // depending on how it was nested in the message.
    if (value.canConvert<QDBusArgument>()) {
        value.value<QDBusArgument>() >> result;
    } else {
        result = value.toMap();
    }
    return result;
}

// The object an object manager's signal is about (its arguments: the path, then what changed); empty
// for a signal without both.
QString object_of(const QList<QVariant>& arguments)
{
    return arguments.size() < 2 ? QString() : arguments.at(0).value<QDBusObjectPath>().path();
}

bool same_cards(const std::vector<card::card_info>& a, const std::vector<card::card_info>& b)
{
    // With both ends given, lists of different length are unequal. The order counts, and a change
    // in a field not compared here would reach no listener, so a new field that matters has to be
    // added.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.block_object == y.block_object && x.where.mount_point == y.where.mount_point && x.label == y.label &&
               x.player == y.player && x.player_from == y.player_from;
    });
}

} // namespace

card_monitor::card_monitor(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus)
{
}

void card_monitor::start()
{
    // Listening comes first, so that nothing that changes while the objects are on their way is missed.
    bus_.connect(service, root, object_manager, QStringLiteral("InterfacesAdded"), this,
                 SLOT(interfacesAdded(QDBusMessage)));
    bus_.connect(service, root, object_manager, QStringLiteral("InterfacesRemoved"), this,
                 SLOT(interfacesRemoved(QDBusMessage)));
    // The empty path subscribes to every object of the service, since each object sends this
    // signal from its own path.
    bus_.connect(service, QString(), properties, QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QDBusMessage)));
    const auto request =
        QDBusMessage::createMethodCall(service, root, object_manager, QStringLiteral("GetManagedObjects"));
    // The call does not wait, so the user interface stays responsive. The watcher is a child of
    // the monitor and goes with it if the reply never comes.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        objectsArrived(done->reply());
        done->deleteLater();
    });
}

void card_monitor::set_player_choices(const card::player_choices& choices)
{
    choices_ = choices;
    // The objects on the bus are the same, but the choices are an input to the card list, so it is
    // worked out again.
    settle(false);
}

void card_monitor::objectsArrived(const QDBusMessage& reply)
{
    available_ = add_managed_objects(reply, objects_);
    // Told even if the list is still empty, so listeners can tell an answer without cards from no
    // answer yet.
    settle(true);
}

void card_monitor::interfacesAdded(const QDBusMessage& message)
{
    const auto arguments = message.arguments();
    const auto path = object_of(arguments);
    if (path.isEmpty()) {
        return;
    }
    const auto added = interfaces_of(arguments.at(1));
    for (auto interface = added.cbegin(); interface != added.cend(); ++interface) {
        // Creates the object's entry if it is new. An interface already known is replaced with its
        // full set of properties.
        objects_[path][interface.key()] = interface.value();
    }
    settle(false);
}

void card_monitor::interfacesRemoved(const QDBusMessage& message)
{
    const auto arguments = message.arguments();
    const auto object = objects_.find(object_of(arguments));
    if (object == objects_.end()) {
        return;
    }
    for (const auto& interface : arguments.at(1).toStringList()) {
        object->second.erase(interface);
    }
    // An object lives as long as it has an interface; losing some of them leaves the rest in
    // place.
    if (object->second.empty()) {
        objects_.erase(object);
    }
    settle(false);
}

void card_monitor::propertiesChanged(const QDBusMessage& message)
{
    const auto arguments = message.arguments();
    // Here the object is the sender's path. The arguments are the interface, the changed values
    // and the names of properties that are no longer valid.
    const auto object = objects_.find(message.path());
    if (arguments.size() < 3 || object == objects_.end()) {
        return;
    }
    const auto interface = object->second.find(arguments.at(0).toString());
    if (interface == object->second.end()) {
        return;
    }
    const auto changed = properties_of(arguments.at(1));
    for (auto value = changed.cbegin(); value != changed.cend(); ++value) {
        interface->second.insert(value.key(), value.value());
    }
    // These names come without a new value, so the old one is dropped and not kept as if it still
    // held.
    for (const auto& name : arguments.at(2).toStringList()) {
        interface->second.remove(name);
    }
    settle(false);
}

void card_monitor::settle(bool always_tell)
{
    auto found = card::cards_of(udisks_records(objects_), choices_).cards;
    if (!always_tell && same_cards(found, cards_)) {
        return;
    }
    // The new list is stored before the signal, so a slot that asks for the cards gets the current
    // ones.
    cards_ = std::move(found);
    emit cardsChanged();
}
