#pragma once

#include "qt_udisks.h"

#include "card/cards.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <map>
#include <vector>

class QDBusMessage;

// The cards UDisks2 has mounted, kept up to date from its object manager: the objects asked for once,
// then InterfacesAdded and InterfacesRemoved as drives come and go, and PropertiesChanged as their file
// systems are mounted and unmounted. Which of the objects are cards, and what each carries, is the
// core's rule (card/cards.h).
class card_monitor : public QObject {
    Q_OBJECT

public:
    explicit card_monitor(const QDBusConnection& bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    // Listens, and asks UDisks2 for its objects; cardsChanged follows once they are in.
    void start();

    const std::vector<card::card_info>& cards() const { return cards_; }
    // The bus it follows UDisks2 on, for the calls of an eject.
    const QDBusConnection& bus() const { return bus_; }
    // UDisks2 answered: the list is the cards it has, not an empty one for want of an answer.
    bool available() const { return available_; }
    // The players the user set, by file system UUID; the list is settled anew with them.
    void set_player_choices(const card::player_choices& choices);

signals:
    // The list differs from the one before, or UDisks2's first answer (or its silence) came in.
    void cardsChanged();

private slots:
    void objectsArrived(const QDBusMessage& reply);
    void interfacesAdded(const QDBusMessage& message);
    void interfacesRemoved(const QDBusMessage& message);
    void propertiesChanged(const QDBusMessage& message);

private:
    void settle(bool always_tell);

    QDBusConnection bus_;
    udisks_object_map objects_;
    card::player_choices choices_;
    std::vector<card::card_info> cards_;
    bool available_ = false;
};
