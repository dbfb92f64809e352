// The window's list of cards, from UDisks2 as python-dbusmock's service on a private bus, with a FAT
// image mounted through FUSE as the card's file system.
#include "ui/card_monitor.h"

#include "dpg_fixture.h"
#include "fat_image.h"
#include "run_program.h"
#include "udisks_service.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace {

// Upper limit in milliseconds for one wait on a signal; the wait ends as soon as the signal comes,
// so only a failing test spends it.
constexpr int wait_ms = 10000;

} // namespace

// Each test builds its own monitor on the connection that init() opened, so it decides whether the
// card is there before start() or comes later. The monitor is a local, destroyed before cleanup()
// takes the bus away.
class card_monitor_test : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        dir_ = std::make_unique<velmux_test::temp_dir>();
        image_ = std::make_unique<velmux_test::fat_image>(dir_->path(), 1024);
        // QSKIP returns from init(), so the members below stay null; the reset() calls in
        // cleanup() do nothing on a null pointer.
        if (!image_->refusal().empty()) {
            QSKIP(image_->refusal().c_str());
        }
        udisks_ = std::make_unique<velmux_test::udisks_service>(dir_->path());
        if (!udisks_->refusal().empty()) {
            QSKIP(udisks_->refusal().c_str());
        }
        // Qt hands back an existing connection when a name is used twice, so the counter gives
        // each test's bus a new one: udisks-test-1, then udisks-test-2.
        bus_name_ = QStringLiteral("udisks-test-%1").arg(++connections_);
        bus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(udisks_->address()), bus_name_));
        QVERIFY(bus_->isConnected());
    }

    void cleanup()
    {
        // The handle goes before the name is disconnected, so that no reference keeps the
        // connection open. The folder goes last because the service and the image were both given
        // its path.
        bus_.reset();
        QDBusConnection::disconnectFromBus(bus_name_);
        udisks_.reset();
        image_.reset();
        dir_.reset();
    }

    void aCardAppearsAndGoesAsUDisks2AddsAndRemovesIt()
    {
        std::filesystem::create_directory(image_->path() / "moonshl2");
        card_monitor monitor(*bus_);
        QSignalSpy changed(&monitor, &card_monitor::cardsChanged);
        monitor.start();
        // wait() counts only signals emitted while it runs, so the first list, though empty, has
        // to arrive through the event loop after start() returns. Consuming it here leaves the
        // next wait to the added card alone.
        QVERIFY(changed.wait(wait_ms));
        QVERIFY(monitor.available());
        QVERIFY(monitor.cards().empty());

        udisks_->add_card("sdb", image_->path().string(), "NDSCARD", "1234-ABCD");
        QVERIFY(changed.wait(wait_ms));
        QCOMPARE(monitor.cards().size(), std::size_t{1});
        const auto& found = monitor.cards().front();
        QCOMPARE(found.label, std::string("NDSCARD"));
        QCOMPARE(found.where.mount_point, image_->path().string());
        QCOMPARE(found.where.file_system, std::string("vfat"));
        QCOMPARE(found.uuid, std::string("1234-ABCD"));
        QCOMPARE(found.player, dpg::player_id::moonshell2);
        // No choice was set for this volume, so the player can only come from the moonshl2 folder
        // made above.
        QCOMPARE(found.player_from, card::player_source::folder);
        QVERIFY(found.ejectable());
        QVERIFY(found.can_power_off);
        QCOMPARE(found.where.free_bytes, std::filesystem::space(image_->path()).available);

        udisks_->remove_card("sdb");
        QVERIFY(changed.wait(wait_ms));
        QVERIFY(monitor.cards().empty());
    }

    void anUnmountedCardLeavesTheList()
    {
        // Added before start(), unlike in the test above: the first list must already hold the
        // card.
        udisks_->add_card("sdc", image_->path().string(), "CARD", "AAAA-0001");
        card_monitor monitor(*bus_);
        QSignalSpy changed(&monitor, &card_monitor::cardsChanged);
        monitor.start();
        QVERIFY(changed.wait(wait_ms));
        QCOMPARE(monitor.cards().size(), std::size_t{1});
        // Its file system's MountPoints emptied, as UDisks2 tells an unmount by PropertiesChanged.
        const auto unmounted =
            velmux_test::run({"gdbus", "call", "--address", udisks_->address(), "--dest", "org.freedesktop.UDisks2",
                              "--object-path", "/org/freedesktop/UDisks2/block_devices/sdc1", "--method",
                              "org.freedesktop.UDisks2.Filesystem.Unmount", "{}"});
        // Tells a failed call apart from a monitor that missed the change.
        QCOMPARE(unmounted.exit_code, 0);
        QVERIFY(changed.wait(wait_ms));
        QVERIFY(monitor.cards().empty());
    }

    void theUsersPlayerForAVolumeHoldsOverItsFolders()
    {
        std::filesystem::create_directory(image_->path() / "moonshl2");
        udisks_->add_card("sdd", image_->path().string(), "CARD", "BBBB-0002");
        card_monitor monitor(*bus_);
        QSignalSpy changed(&monitor, &card_monitor::cardsChanged);
        monitor.start();
        QVERIFY(changed.wait(wait_ms));
        monitor.set_player_choices({{"BBBB-0002", dpg::player_id::moonshell1}});
        // There is no wait here: set_player_choices() has to emit before it returns. The two
        // signals are the one after start() and this one.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(monitor.cards().front().player, dpg::player_id::moonshell1);
        QCOMPARE(monitor.cards().front().player_from, card::player_source::chosen);
    }

    void withoutUDisks2TheListIsEmptyAndSaysSo()
    {
        udisks_->stop_service();
        card_monitor monitor(*bus_);
        QSignalSpy changed(&monitor, &card_monitor::cardsChanged);
        monitor.start();
        // A missing service must be announced as well, otherwise whoever listens could not tell it
        // from an answer still to come.
        QVERIFY(changed.wait(wait_ms));
        QVERIFY(!monitor.available());
        QVERIFY(monitor.cards().empty());
    }

private:
    std::unique_ptr<velmux_test::temp_dir> dir_;
    std::unique_ptr<velmux_test::fat_image> image_;
    std::unique_ptr<velmux_test::udisks_service> udisks_;
    std::unique_ptr<QDBusConnection> bus_;
    QString bus_name_;
    // Not reset in cleanup(): Qt Test runs all the functions on one object, so the count goes on
    // through them.
    int connections_ = 0;
};

QTEST_MAIN(card_monitor_test)
#include "card_monitor_test.moc"
