// The library window with a card, driven over its widget tree on the offscreen platform: a FAT image
// mounted through FUSE as the card's file system, read back after unmounting by mtools; UDisks2 as
// python-dbusmock's service on a private bus, which adds, removes, unmounts and powers off the card as
// the test says.
#include "collection_tree.h"
#include "dpg_fixture.h"
#include "fat_image.h"
#include "isolated_settings.h"
#include "run_program.h"
#include "scripted_dialogs.h"
#include "udisks_service.h"

#include "flow/media_card_send.h"
#include "flow/media_convert_engine.h"
#include "ui/card_panel.h"
#include "ui/frm_library.h"
#include "ui/frm_send.h"
#include "ui/job_runner.h"
#include "ui/library_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using velmux_test::read_file;

// Limit in milliseconds for one wait, not for a whole test; the send that has to convert videos
// sets a longer one of its own.
constexpr int wait_ms = 20000;

// A DPG file of `seconds` of a test picture and a tone, made by ffmpeg and mux, within what Moonshell 2
// keeps up with: about 50 KB a second.
void make_dpg(const fs::path& dir, const std::string& path, int seconds)
{
    // The two streams have fixed names, so each call replaces those of the call before and only
    // the muxed file stays useful. Callers pass a folder other than the one the library lists. At
    // 300 kbit/s the video takes about 37.5 KB a second, the rest of the 50 KB being mostly sound.
    const auto video = (dir / "video.m1v").string();
    const auto audio = (dir / "audio.mp2").string();
    velmux_test::ffmpeg_encode("testsrc2=size=256x192:rate=24:duration=" + std::to_string(seconds),
                               {"-c:v", "mpeg1video", "-b:v", "300k", "-maxrate", "340k", "-bufsize", "200k", "-g",
                                "12", "-bf", "0", "-f", "mpeg1video"},
                               video);
    velmux_test::encode_mp2_tone(audio, 32000, 2, seconds);
    velmux_test::mux_files(path, video, audio, 2);
}

} // namespace

// The tests act as a user would: they find widgets by object name, click them and read the texts
// shown. Card changes and plans arrive through the event loop, so checks on them wait, while
// checks without a wait demand that the window is already up to date. The helpers at the end wrap
// the tree, the file table and the opening of a send.
class card_window_test : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The players and video folders a function before remembered.
        settings_.clear();
        dir_ = std::make_unique<velmux_test::temp_dir>();
        // A folder apart from dir_, because open_send() shows it in the library: the card image
        // and the intermediate streams stay out of the list.
        sources_ = std::make_unique<velmux_test::temp_dir>();
        // The test's name chooses the card's size: one that begins with "fit" gets 3 MiB, which
        // its videos have to fill, the others 8 MiB, which holds three 30-second files of about
        // 1.5 MB each. Renaming a test can therefore change its card.
        const int kibibytes = QString::fromLatin1(QTest::currentTestFunction()).startsWith("fit") ? 3072 : 8192;
        image_ = std::make_unique<velmux_test::fat_image>(dir_->path(), kibibytes);
        if (!image_->refusal().empty()) {
            QSKIP(image_->refusal().c_str());
        }
        udisks_ = std::make_unique<velmux_test::udisks_service>(dir_->path());
        if (!udisks_->refusal().empty()) {
            QSKIP(udisks_->refusal().c_str());
        }
        // A new name for each test, since Qt would return the earlier connection for a name
        // already in use.
        bus_name_ = QStringLiteral("card-window-%1").arg(++connections_);
        bus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(udisks_->address()), bus_name_));
        QVERIFY(bus_->isConnected());
        engine_ = flow::make_media_convert_engine();
        window_ = std::make_unique<frm_library>(dialogs_, flow::rebuild_function{});
        // The tools are made from the engine, so the engine has to exist before this and outlive
        // the window; cleanup() destroys them in that order.
        window_->set_send_tools(flow::media_card_send_tools(*engine_));
        window_->start_cards(*bus_);
        window_->show();
    }

    void cleanup()
    {
        // The window goes first, as it works with the engine, the bus and the mounted card. A test
        // may already have destroyed it to unmount the image; reset() then does nothing.
        window_.reset();
        engine_.reset();
        bus_.reset();
        QDBusConnection::disconnectFromBus(bus_name_);
        udisks_.reset();
        image_.reset();
        sources_.reset();
        dir_.reset();
        // dialogs_ lives through all the tests. Messages left over would shift the counts and
        // indexes the next test checks, and an unused answer would be given to its first dialog.
        dialogs_.messages.clear();
        dialogs_.folder_dialogs.clear();
        dialogs_.folder_dialog_starts.clear();
        dialogs_.file_answers.clear();
    }

    void aCardAppearsAndGoesAsUDisks2AddsAndRemovesIt()
    {
        fs::create_directory(image_->path() / "moonshl2");
        // On the card before UDisks2 announces it, so the listing after the card is chosen has to
        // show it.
        velmux_test::mux_clip(image_->file("Beach.dpg"), 4, VELMUX_TEST_DATA_DIR);
        // Checked first, so that the wait below can only succeed because of add_card().
        QVERIFY(!card_item("NDSCARD"));
        udisks_->add_card("sdb", image_->path().string(), "NDSCARD", "1234-ABCD");
        QTRY_VERIFY_WITH_TIMEOUT(card_item("NDSCARD") != nullptr, wait_ms);
        QVERIFY(card_item("NDSCARD")->text(0).startsWith(QStringLiteral("NDSCARD\n")));
        QVERIFY(card_item("NDSCARD")->text(0).contains(QStringLiteral(" free of ")));

        choose_card("NDSCARD");
        // The folder changes as soon as the card is chosen, but its files are listed later, hence
        // the wait on the names.
        QCOMPARE(window_->folder(), image_->path().string());
        QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList{"Beach.dpg"}, wait_ms);
        const auto details = panel().findChild<QLabel*>("details")->text();
        QVERIFY2(details.contains(QStringLiteral("Mount point: %1").arg(QString::fromStdString(image_->path()))),
                 qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("File system: vfat")), qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("Player: Moonshell 2 (from its folder moonshl2/)")),
                 qPrintable(details));
        QVERIFY(panel().findChild<QPushButton*>("eject_button")->isVisible());

        udisks_->remove_card("sdb");
        QTRY_VERIFY_WITH_TIMEOUT(card_item("NDSCARD") == nullptr, wait_ms);
        // No wait: by the time the card's item is gone, its files must be gone from the table too.
        QCOMPARE(names(), QStringList{});
        // The wording for a card that went without an eject; after an eject the same line says
        // that it can be taken out.
        QCOMPARE(window_->findChild<QLabel*>("progress_line")->text(),
                 QStringLiteral("NDSCARD was removed; its files are no longer listed"));
        QVERIFY(!panel().findChild<QPushButton*>("eject_button")->isVisible());
    }

    void thePlayerSetForACardIsRememberedForItsVolume()
    {
        fs::create_directory(image_->path() / "moonshl2");
        udisks_->add_card("sdb", image_->path().string(), "NDSCARD", "1234-ABCD");
        QTRY_VERIFY_WITH_TIMEOUT(card_item("NDSCARD") != nullptr, wait_ms);
        choose_card("NDSCARD");
        auto* player = panel().findChild<QComboBox*>("player");
        const int moonshell1 = player->findText(QStringLiteral("Moonshell 1"));
        // findText() gives -1 when there is no such entry. Index 0 is refused too, so the choice
        // below is not simply the first entry.
        QVERIFY(moonshell1 > 0);
        player->setCurrentIndex(moonshell1);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the test emits it to stand for the click.
        emit player->activated(moonshell1);
        QVERIFY(panel().findChild<QLabel*>("details")->text().contains(QStringLiteral("Player: Moonshell 1 (chosen)")));

        // The window opened again, the card mounted elsewhere: known by its file system's UUID.
        window_ = std::make_unique<frm_library>(dialogs_, flow::rebuild_function{});
        // Nothing is handed over from the first window, so the player has to come from what was
        // remembered. No send tools are set, as this window sends nothing.
        window_->start_cards(*bus_);
        udisks_->remove_card("sdb");
        // An empty folder inside the first mount serves as the new mount point. Device and path
        // differ while the UUID stays, and with no moonshl2 folder in it the player cannot be
        // found from the card's folders.
        const auto elsewhere = image_->path() / "moonshl2";
        udisks_->add_card("sdc", elsewhere.string(), "NDSCARD", "1234-ABCD");
        QTRY_VERIFY_WITH_TIMEOUT(card_item("NDSCARD") != nullptr, wait_ms);
        choose_card("NDSCARD");
        QCOMPARE(panel().chosen_card()->card.player, dpg::player_id::moonshell1);
        QCOMPARE(panel().findChild<QComboBox*>("player")->currentText(), QStringLiteral("Moonshell 1"));
    }

    void aFolderUsedAsACardIsOfferedNoEject()
    {
        udisks_->add_card("sdb", image_->path().string(), "NDSCARD", "1234-ABCD");
        QTRY_VERIFY_WITH_TIMEOUT(card_item("NDSCARD") != nullptr, wait_ms);
        udisks_->remove_card("sdb");
        QTRY_VERIFY_WITH_TIMEOUT(card_item("NDSCARD") == nullptr, wait_ms);
        // The same mount, which UDisks2 no longer shows, picked as a card.
        const auto picked = image_->path() / "Videos";
        fs::create_directory(picked);
        const auto* place = add_picked(picked);
        QVERIFY(place != nullptr);
        // Only the panel knows this place; there is no UDisks2 device behind it to unmount or
        // power off.
        QVERIFY(!place->card.ejectable());
        // A picked folder is listed under its own name, so the item is "Videos" and not the card's
        // label.
        choose_card("Videos");
        QVERIFY(!panel().findChild<QPushButton*>("eject_button")->isVisible());
    }

    void ejectUnmountsThenPowersOffAndIsRefusedWhileASendWrites()
    {
        const auto first = sources_->file("first.dpg");
        make_dpg(dir_->path(), first, 30);
        udisks_->add_card("sdb", image_->path().string(), "NDSCARD", "1234-ABCD");
        QTRY_VERIFY_WITH_TIMEOUT(card_item("NDSCARD") != nullptr, wait_ms);
        auto* send = open_send({first}, image_->path());
        choose_card("NDSCARD");
        auto* eject = panel().findChild<QPushButton*>("eject_button");
        QVERIFY(eject->isVisible());
        QVERIFY(eject->isEnabled());

        // The pause at each step keeps the send running while the eject is tried; without it a
        // short send could end before the checks below.
        send->runner().set_step_delay(std::chrono::milliseconds(300));
        // Created before the click, so that the end of the send cannot be missed.
        QSignalSpy ended(send, &frm_send::send_ended);
        send->findChild<QPushButton*>("send")->click();
        QVERIFY(send->sending());
        // No wait here: the button has to be disabled by the time click() returns, leaving no
        // moment in which an eject could start beside the send.
        QVERIFY(!eject->isEnabled());
        QCOMPARE(eject->toolTip(),
                 QStringLiteral(
                     "NDSCARD cannot be ejected while Velmux works with files on it; eject it once that has ended"));
        // Asked anyway, from the list's menu: refused with the reason, and UDisks2 is not called.
        panel().eject(image_->path().string());
        QCOMPARE(dialogs_.messages.size(), std::size_t{1});
        QCOMPARE(
            dialogs_.messages[0].prompt,
            std::string("NDSCARD cannot be ejected while Velmux works with files on it; eject it once that has ended"));
        // The refusal has to be decided in the window, before any call goes out on the bus.
        QVERIFY(udisks_->calls().empty());
        QVERIFY(ended.wait(wait_ms));

        // Another program holds a file of it open: UDisks2 says busy, and the window says so.
        udisks_->set_busy("sdb", true);
        // The button comes back once the window has dealt with the end of the send, which may be
        // after send_ended was emitted.
        QTRY_VERIFY(eject->isEnabled());
        eject->click();
        // The refusal is UDisks2's answer over the bus, so it comes some time after the click.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs_.messages.size(), std::size_t{2}, wait_ms);
        QCOMPARE(dialogs_.messages[1].prompt,
                 std::string("NDSCARD cannot be ejected: another program is using it (a file or folder of it is "
                             "open); close it there and eject again"));
        udisks_->set_busy("sdb", false);

        eject->click();
        QTRY_VERIFY_WITH_TIMEOUT(card_item("NDSCARD") == nullptr, wait_ms);
        // The first Unmount is the one refused as busy, and no PowerOff follows it; the second
        // succeeds, and only then is the drive powered off. The order matters: a drive must not
        // lose power with its file system mounted.
        QCOMPARE(udisks_->calls(), (std::vector<std::string>{"Unmount /org/freedesktop/UDisks2/block_devices/sdb1",
                                                             "Unmount /org/freedesktop/UDisks2/block_devices/sdb1",
                                                             "PowerOff /org/freedesktop/UDisks2/drives/sdb"}));
        QCOMPARE(panel().findChild<QLabel*>("status_line")->text(),
                 QStringLiteral("NDSCARD ejected: it can be taken out"));
        QCOMPARE(window_->findChild<QLabel*>("progress_line")->text(),
                 QStringLiteral("NDSCARD was ejected and can be taken out; its files are no longer listed"));
        // Still the two refusals: an eject that succeeds is told in the status lines, not in a
        // dialog.
        QCOMPARE(dialogs_.messages.size(), std::size_t{2});
    }

    void aCancelledSendLeavesTheFilesBeforeWholeAndNothingOfTheRest()
    {
        // Three files of about 1.5 MB fit on the 8 MiB card together, so the cancel and not a full
        // card ends this send.
        std::vector<std::string> inputs;
        for (const auto* name : {"first.dpg", "second.dpg", "third.dpg"}) {
            inputs.push_back(sources_->file(name));
            make_dpg(dir_->path(), inputs.back(), 30);
        }
        fs::create_directory(image_->path() / "Videos");
        udisks_->add_card("sdb", image_->path().string(), "NDSCARD", "1234-ABCD");
        QTRY_VERIFY_WITH_TIMEOUT(card_item("NDSCARD") != nullptr, wait_ms);

        auto* send = open_send(inputs, image_->path() / "Videos");
        // The card's folder for videos was asked once, starting at the card.
        QCOMPARE(dialogs_.folder_dialog_starts, std::vector<std::string>{image_->path().string()});
        // Slows the steps so that the second file is still being written when Cancel is clicked.
        send->runner().set_step_delay(std::chrono::milliseconds(200));
        QSignalSpy ended(send, &frm_send::send_ended);
        auto* outcomes = send->findChild<QPlainTextEdit*>("outcomes");
        send->findChild<QPushButton*>("send")->click();
        // Cancel once the first file is on the card, while the second is written.
        QTRY_VERIFY_WITH_TIMEOUT(outcomes->toPlainText().contains(QStringLiteral("first.dpg: sent to ")), wait_ms);
        send->findChild<QPushButton*>("cancel")->click();
        QVERIFY(ended.wait(wait_ms));
        // The second argument of send_ended tells whether the send was completed: false after a
        // cancel, true in the test of a complete send.
        QCOMPARE(ended.at(0).at(1).toBool(), false);
        QCOMPARE(send->findChild<QLabel*>("status_line")->text(),
                 QStringLiteral("Cancelled: 1 of 3 files sent to NDSCARD"));
        QVERIFY2(outcomes->toPlainText().contains(
                     "second.dpg: was not sent: the send was cancelled; the file sent before it is whole"),
                 qPrintable(outcomes->toPlainText()));

        // The window is destroyed before the unmount so that it holds no file of the card open, as
        // a mount in use cannot be unmounted.
        window_.reset();
        QVERIFY(image_->unmount());
        // The whole folder is compared, so a part of second.dpg or a temporary file left behind
        // would fail here.
        QCOMPARE(image_->names("Videos"), std::vector<std::string>{"first.dpg"});
        QCOMPARE(image_->bytes("Videos/first.dpg"), read_file(inputs[0]));
    }

    void aCompleteSendIsOnTheCardByteForByte()
    {
        std::vector<std::string> inputs;
        // FAT does not allow "?" in a name, while the file system of the sources does; the second
        // file therefore needs another name on the card.
        for (const auto* name : {"Beach.dpg", "Harbour?.dpg"}) {
            inputs.push_back(sources_->file(name));
            make_dpg(dir_->path(), inputs.back(), 10);
        }
        udisks_->add_card("sdb", image_->path().string(), "NDSCARD", "1234-ABCD");
        QTRY_VERIFY_WITH_TIMEOUT(card_item("NDSCARD") != nullptr, wait_ms);
        auto* send = open_send(inputs, image_->path());
        const auto* plan = send->plan();
        QVERIFY(plan != nullptr);
        // The plan already shows the name the card will get, with "_" for "?", before anything is
        // written.
        QCOMPARE(plan->items.at(1).name, std::string("Harbour_.dpg"));
        QSignalSpy ended(send, &frm_send::send_ended);
        send->findChild<QPushButton*>("send")->click();
        QVERIFY(ended.wait(wait_ms));
        QCOMPARE(ended.at(0).at(1).toBool(), true);
        QCOMPARE(send->findChild<QLabel*>("status_line")->text(), QStringLiteral("All 2 files sent to NDSCARD"));

        // A second send to the card asks no folder again.
        QSignalSpy planned(send, &frm_send::planned);
        window_->send_selected(image_->path().string());
        QVERIFY(planned.wait(wait_ms));
        // One dialog for both sends: open_send() answered it, and the folder was remembered for
        // the card.
        QCOMPARE(dialogs_.folder_dialogs.size(), std::size_t{1});

        window_.reset();
        QVERIFY(image_->unmount());
        QCOMPARE(image_->names(), (std::vector<std::string>{"Beach.dpg", "Harbour_.dpg"}));
        QCOMPARE(image_->bytes("Beach.dpg"), read_file(inputs[0]));
        QCOMPARE(image_->bytes("Harbour_.dpg"), read_file(inputs[1]));
    }

    void fitToCardFillsTheCardWithinTheMarginItShows()
    {
        // Videos and not DPG files, because only a conversion can choose its size. Together they
        // last 60 seconds; 3072 KiB less a margin of 256 KiB leaves at most 2816 KiB, about 47 KiB
        // for each second.
        std::vector<std::string> videos;
        for (const int seconds : {10, 20, 30}) {
            videos.push_back(sources_->file("clip" + std::to_string(seconds) + ".mkv"));
            velmux_test::ffmpeg_encode("testsrc2=size=320x240:rate=24:duration=" + std::to_string(seconds) +
                                           "[out0];sine=frequency=440:duration=" + std::to_string(seconds) + "[out1]",
                                       {"-c:v", "mpeg4", "-q:v", "4", "-c:a", "mp2"}, videos.back());
        }
        // Read before anything is sent, as the limits at the end are measured against it.
        const auto free_before = static_cast<std::int64_t>(fs::space(image_->path()).available);
        // 1 % of the free space, and at least 256 KiB.
        const auto margin = std::max<std::int64_t>(free_before / 100, 256 * 1024);
        udisks_->add_card("sdb", image_->path().string(), "NDSCARD", "1234-ABCD");
        QTRY_VERIFY_WITH_TIMEOUT(card_item("NDSCARD") != nullptr, wait_ms);
        auto* send = open_send(videos, image_->path());
        // open_send() has already waited for the first plan, so this spy sees only the plan that
        // ticking the box starts.
        QSignalSpy planned(send, &frm_send::planned);
        send->findChild<QCheckBox*>("fit")->setChecked(true);
        QVERIFY(planned.wait(wait_ms));
        const auto totals = send->findChild<QLabel*>("totals")->text();
        // One percent of a 3 MiB card is about 31 KiB, so the lower limit of 256 KiB applies and
        // is the figure shown.
        QVERIFY2(totals.contains(QStringLiteral("256.0 KiB of the free space kept free")), qPrintable(totals));

        QSignalSpy ended(send, &frm_send::send_ended);
        send->findChild<QPushButton*>("send")->click();
        // Longer than wait_ms, because the send converts all three videos before it ends.
        QVERIFY(ended.wait(120000));
        QVERIFY2(ended.at(0).at(1).toBool(), qPrintable(send->findChild<QPlainTextEdit*>("outcomes")->toPlainText()));

        window_.reset();
        QVERIFY(image_->unmount());
        // Adds up the lengths of the files, not the clusters they occupy, so the space used on the
        // card is somewhat larger.
        std::int64_t sent = 0;
        for (const auto* name : {"clip10.dpg", "clip20.dpg", "clip30.dpg"}) {
            sent += static_cast<std::int64_t>(image_->bytes(name).size());
        }
        QVERIFY2(sent <= free_before, qPrintable(QStringLiteral("%1 > %2").arg(sent).arg(free_before)));
        // The lower bound shows that the space is really used. With 3,000,000 bytes free the
        // margin is 262,144, which leaves 2,737,856, and at least 95 % of that, about 2,600,964
        // bytes, has to be sent. The upper bound above is the whole free space, margin included.
        QVERIFY2(
            static_cast<double>(sent) >= 0.95 * static_cast<double>(free_before - margin),
            qPrintable(QStringLiteral("%1 bytes sent of %2 the margin leaves").arg(sent).arg(free_before - margin)));
    }

private:
    // Asks window_ at each call, so it follows a window that a test has replaced; it must not be
    // used after window_.reset().
    card_panel& panel() const { return window_->cards(); }

    // Looks the card up in the tree at each call and gives null when it is not listed. Tests call
    // it again instead of keeping the pointer, since items come and go with the cards.
    QTreeWidgetItem* card_item(const QString& label) const
    {
        auto* tree = panel().findChild<QTreeWidget*>("places");
        auto* cards = tree->topLevelItem(1);
        for (int i = 0; i < cards->childCount(); ++i) {
            // An item's text has the label on its first line and the space below it, so
            // "NDSCARD\n..." matches "NDSCARD". The flag stored in the item has to be set as well:
            // an equal label alone is not enough.
            if (cards->child(i)->text(0).section(QLatin1Char('\n'), 0, 0) == label &&
                cards->child(i)->data(0, Qt::UserRole + 1).toBool()) {
                return cards->child(i);
            }
        }
        return nullptr;
    }

    void choose_card(const QString& label) const
    {
        auto* tree = panel().findChild<QTreeWidget*>("places");
        // With no such card this would set a null item and choose nothing, so wait for card_item()
        // first.
        tree->setCurrentItem(card_item(label));
    }

    const flow::card_place* add_picked(const fs::path& folder)
    {
        panel().use_folder_as_card(folder.string());
        // Null when the panel did not take the folder. The place belongs to the panel's list, so
        // read it before the cards change again.
        return panel().places().find(folder.string());
    }

    QStringList names() const
    {
        QStringList shown;
        // Reads the model behind the table, so the names come in the order of the rows shown.
        const auto* model = window_->findChild<QTableView*>("files")->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            shown << model->index(row, library_model::name).data().toString();
        }
        return shown;
    }

    // The send window for `inputs` to the card, its folder for videos `folder` answered when asked; once
    // its plan is shown.
    frm_send* open_send(const std::vector<std::string>& inputs, const fs::path& folder)
    {
        window_->open_folder(sources_->path().string());
        // Queued before send_selected(), which may open the folder dialog and takes its answer
        // from here.
        dialogs_.file_answers.push_back(folder.string());
        window_->send_selected(image_->path().string());
        auto* send = window_->send_window();
        if (send == nullptr) {
            return nullptr;
        }
        send->add_inputs(inputs);
        QSignalSpy planned(send, &frm_send::planned);
        // The plan may be ready already; waiting for another signal would then run to the full
        // time limit.
        if (send->planning()) {
            planned.wait(wait_ms);
        }
        // QTRY_VERIFY leaves its function with a plain return, which does not compile where a
        // pointer is returned; the lambda takes that return. A timeout thus fails the test, but
        // open_send() still goes on and returns the window.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!send->planning(), wait_ms); }();
        return send;
    }

    // Declared first, so it is set up before the window and destroyed after it.
    isolated_settings settings_;
    velmux_test::scripted_dialogs dialogs_;
    std::unique_ptr<velmux_test::temp_dir> dir_;
    std::unique_ptr<velmux_test::temp_dir> sources_;
    std::unique_ptr<velmux_test::fat_image> image_;
    std::unique_ptr<velmux_test::udisks_service> udisks_;
    std::unique_ptr<QDBusConnection> bus_;
    // Declared before window_, so that even without cleanup() the window would be destroyed first.
    std::unique_ptr<flow::convert_engine> engine_;
    std::unique_ptr<frm_library> window_;
    QString bus_name_;
    int connections_ = 0;
};

QTEST_MAIN(card_window_test)
#include "card_window_test.moc"
