/*
 * Works the window through its named controls and reads the result from three places: the texts in
 * the list, the settings the fake engine recorded and the messages the scripted dialogs kept. Each
 * test has a create_window of its own, holding the folder, dialogs, engine and window together.
 * The engine is called off the window's thread, so the tests wait with the QTRY macros, which keep
 * events running, before they compare. A conversion to be looked at midway is kept going by the
 * engine's hold or wait_for_cancel. Answers to questions must be set before the click that raises
 * them.
 */
#include "fake_convert_engine.h"

#include "dpg_fixture.h"
#include "scripted_dialogs.h"
#include "ui/frm_create.h"
#include "ui/frm_player.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

// The "New DPG from Video" window with a converter of the test's own: the sources, the defaults and
// the settings the converter gets, bad sources, existing outputs, Cancel, the thumbnail picture and Open.
namespace {

// The order of the members matters: they are destroyed in reverse, so the window goes before the
// engine and the dialogs it works with, and the folder with its files goes last.
struct create_window {
    velmux_test::temp_dir dir;
    velmux_test::scripted_dialogs dialogs;
    fake_convert_engine engine;
    frm_create window{engine, dialogs};
    std::vector<std::string> opened;

    create_window()
    {
        // Stands where the main window would be: a finished file's path is only noted, so a test
        // can compare what was handed over.
        window.set_open_action([this](const std::string& path) { opened.push_back(path); });
    }

    // Gives null when no child has both this name and this type. QWidget will do as the type when
    // only the state common to all widgets is asked for.
    template <typename T> T* child(const char* name) const { return window.findChild<T*>(QString::fromLatin1(name)); }
    QTreeWidget* sources() const { return child<QTreeWidget>("sources"); }
    // The list's columns are the file's name, the audio track, the subtitle track and, as number
    // 3, the status.
    QString status(int row) const { return sources()->topLevelItem(row)->text(3); }

    // Files in the test's folder, listed and probed.
    void add(const QStringList& names)
    {
        QStringList paths;
        for (const auto& name : names) {
            const auto path = dir.file(name.toStdString());
            // The stream is a temporary and closes here, so the file exists before the window
            // hears of it. Its content does not matter, as the fake engine answers by name.
            std::ofstream(path) << "video";
            paths << QString::fromStdString(path);
        }
        window.add_sources(paths);
        wait_for_probes();
    }
    void wait_for_probes() const
    {
        // Runs events until no row is probing, which is true at once for an empty list. On a
        // timeout the macro leaves only this helper; the failure is recorded and the calling test
        // goes on.
        QTRY_VERIFY(std::none_of(window.model().rows().begin(), window.model().rows().end(),
                                 [](const auto& row) { return row.state == flow::row_state::probing; }));
    }
    // The track and thumbnail controls act on the current row, so tests call this before they
    // touch them.
    void select(int row) const { sources()->setCurrentItem(sources()->topLevelItem(row)); }
    void convert_and_wait()
    {
        // A run that is refused or has nothing to do leaves converting() false, and the wait then
        // ends at once; callers therefore check the statuses or the engine's records too.
        child<QPushButton>("convert")->click();
        QTRY_VERIFY(!window.converting());
    }
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test:
// it fills the table of rows for the slot of the same name without the ending, which then runs
// once per row.
class frm_create_test : public QObject {
    Q_OBJECT

private slots:
    void startsWithDefaultsAndNamedControls();
    void addsDropsAndRemovesSources();
    void defaultSettingsReachTheConverter();
    void chosenSettingsReachTheConverter_data();
    void chosenSettingsReachTheConverter();
    void badSourcesShowTheConvertersMessage();
    void trackColumnsHoldTheirLabels_data();
    void trackColumnsHoldTheirLabels();
    void existingOutputsAskFirstAndSourcesAreNeverReplaced_data();
    void existingOutputsAskFirstAndSourcesAreNeverReplaced();
    void cancelStopsTheRunningFileAndTheQueue();
    void thumbnailPictureFollowsTheSliderOffTheWindowsThread();
    void aRunTakesFilesAddedMeanwhileAndLocksTheRunningOne();
    void settingsFollowTheVersionAndAChangeConvertsADoneFileAgain();
    void aPlayerOffersOnlyWhatItPlays();
    void anotherOutputFolderConvertsTheSourcesAgain();
    void overallProgressWeighsEachFileByItsDuration();
    void theSummaryFollowsTheList();
    void escapeClosesTheWindowAndARunGoesOn();
    void sizeLoudnessAndLettersReachTheConverter();
    void aTrimReachesTheConverterAndTakesTheThumbnailAlong();
    void previewPlaysTenSecondsAroundTheThumbnailAndLeavesNothing();
    void aPreviewStoppedOrFailedLeavesNothing();
    void aMissingOutputFolderIsToldBeforeAnythingStarts();
    void openTakesAFinishedDpgToTheMainWindow();
};

void frm_create_test::startsWithDefaultsAndNamedControls()
{
    create_window w;
    QCOMPARE(w.window.windowTitle(), QStringLiteral("New DPG from Video"));
    // The player comes first, and gives the rest its defaults.
    auto* output = w.child<QFormLayout>("output_layout");
    // Row 0 of the form, so the player stands above every setting that depends on it.
    QCOMPARE(output->itemAt(0, QFormLayout::FieldRole)->widget(), w.child<QWidget>("player"));
    auto* player = w.child<QComboBox>("player");
    QCOMPARE(player->currentText(), QStringLiteral("Moonshell 2"));
    QStringList players;
    for (int item = 0; item < player->count(); ++item) {
        players << player->itemText(item);
    }
    QCOMPARE(players, (QStringList{"Moonshell 2", "Moonshell 1", "Other players"}));
    QCOMPARE(w.child<QSpinBox>("video_bitrate")->value(), 256);
    QCOMPARE(w.child<QComboBox>("version")->currentText(), QStringLiteral("4"));
    QCOMPARE(w.child<QComboBox>("quality")->currentText(), QStringLiteral("Normal"));
    QCOMPARE(w.child<QComboBox>("frame_rate")->currentText(), QStringLiteral("24 or the source's, when lower"));
    QVERIFY(w.child<QLineEdit>("output_folder")->text().isEmpty());
    // With an empty list there is nothing to convert, to cancel or to open, so all three buttons
    // start disabled.
    QVERIFY(!w.child<QPushButton>("convert")->isEnabled());
    QVERIFY(!w.child<QPushButton>("cancel")->isEnabled());
    QVERIFY(!w.child<QPushButton>("open_result")->isEnabled());
    QCOMPARE(w.child<QSpinBox>("gop")->value(), 12);
    QVERIFY(!w.child<QCheckBox>("mono")->isChecked());
    // The settings most never change wait behind one click.
    for (const char* name : {"version", "frame_rate", "gop", "mono"}) {
        // The window is not shown in this test, so isVisible() would be false for every control.
        // isHidden() tells whether the control itself has been hidden.
        QVERIFY2(w.child<QWidget>(name)->isHidden(), name);
    }
    w.child<QToolButton>("more_settings")->click();
    for (const char* name : {"version", "frame_rate", "gop", "mono"}) {
        QVERIFY2(!w.child<QWidget>(name)->isHidden(), name);
    }

    for (QWidget* control : w.window.findChildren<QWidget*>()) {
        // A spin box's own line is named by the spin box.
        const bool own_line = qobject_cast<QAbstractSpinBox*>(control->parent()) != nullptr;
        // The casts accept derived classes as well, so the time fields count as spin boxes. A new
        // input control of one of these kinds must be given an accessible name or this loop fails.
        const bool input = qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractSpinBox*>(control) ||
                           (qobject_cast<QLineEdit*>(control) && !own_line) || qobject_cast<QSlider*>(control) ||
                           qobject_cast<QTreeWidget*>(control) || qobject_cast<QProgressBar*>(control);
        if (input) {
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
        }
    }
    for (QLabel* label : w.window.findChildren<QLabel*>()) {
        // An & in a label marks a shortcut key, and Qt moves the focus with it only when the label
        // has a buddy to move it to.
        if (label->text().contains(QLatin1Char('&'))) {
            QVERIFY2(label->buddy() != nullptr, qPrintable(label->objectName()));
        }
    }
}

// Follows the list through adding, dropping and removing, and checks that the window's model and
// the visible list stay in step.
void frm_create_test::addsDropsAndRemovesSources()
{
    create_window w;
    w.add({"a.mkv", "b.mp4"});
    // The same path a second time adds no row: the count stays 2.
    w.add({"a.mkv"});
    QCOMPARE(w.sources()->topLevelItemCount(), 2);

    std::ofstream(w.dir.file("c.avi")) << "video";
    QMimeData data;
    // A drop of two addresses, one a local file and one on the web. Only the local one becomes a
    // row, so the count below goes from 2 to 3.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(w.dir.file("c.avi"))),
                  QUrl(QStringLiteral("https://example.org/d.mp4"))});
    // Built and sent by hand. The window has to accept the entering drag, since Qt offers a drop
    // only to a widget that did.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w.window, &drop);
    w.wait_for_probes();
    QCOMPARE(w.sources()->topLevelItemCount(), 3);
    QCOMPARE(w.sources()->topLevelItem(2)->text(0), QStringLiteral("c.avi"));
    QCOMPARE(w.status(2), QStringLiteral("Ready"));

    w.select(1);
    // Removes b.mp4 from the middle, so c.avi moves up from row 2 to row 1. Both the model and the
    // list are asked, as a removal in only one of them would pair rows with the wrong files.
    w.child<QPushButton>("remove_source")->click();
    QCOMPARE(w.sources()->topLevelItemCount(), 2);
    QCOMPARE(w.window.model().rows().size(), 2u);
    QCOMPARE(std::filesystem::path(w.window.model().row(1).path).filename().string(), std::string("c.avi"));
    QCOMPARE(w.sources()->topLevelItem(1)->text(0), QStringLiteral("c.avi"));
    // Delete in the list removes as the button does.
    w.select(0);
    w.sources()->setFocus();
    QTest::keyClick(w.sources(), Qt::Key_Delete);
    QCOMPARE(w.sources()->topLevelItemCount(), 1);
    QCOMPARE(w.sources()->topLevelItem(0)->text(0), QStringLiteral("c.avi"));

    // The threads noted belong to the probes. None may be the test's thread, which is also the
    // window's, or probing a slow file would freeze the window.
    for (const auto thread : w.engine.threads()) {
        QVERIFY(thread != std::this_thread::get_id());
    }
}

// Converts one file with nothing changed and compares each setting the engine received with the
// window's defaults.
void frm_create_test::defaultSettingsReachTheConverter()
{
    create_window w;
    w.add({"clip.mkv"});
    // usual() marks track 1 as the file's default, so it is chosen over track 0. Subtitles stay
    // off although the file has a track.
    QCOMPARE(w.sources()->topLevelItem(0)->text(1), QStringLiteral("1: fra aac"));
    QCOMPARE(w.sources()->topLevelItem(0)->text(2), QStringLiteral("None"));
    w.convert_and_wait();

    const auto converted = w.engine.converted();
    QCOMPARE(converted.size(), 1u);
    const auto& s = converted[0];
    QCOMPARE(s.input, w.dir.file("clip.mkv"));
    // With no output folder given, the DPG goes beside its source under the same name with the
    // ending changed.
    QCOMPARE(s.output, w.dir.file("clip.dpg"));
    QCOMPARE(s.version, 4);
    // No value stands for the automatic rate; a number appears here only when the user picks one.
    QVERIFY(!s.fps);
    QVERIFY(s.quality == flow::create_quality::normal);
    QCOMPARE(s.video_kbps, 256);
    QVERIFY(!s.mono);
    QCOMPARE(s.gop, 12);
    QCOMPARE(s.audio_track, 1); // the track the file marks as its default
    QCOMPARE(s.subtitle_track, flow::no_track);
    QCOMPARE(s.thumbnail_seconds, 6.0);
    // No clip.dpg was there before, so there was nothing to ask about and nothing to overwrite.
    QVERIFY(!s.overwrite);
    QCOMPARE(w.status(0), QStringLiteral("Done"));
    // Compared with the bar's own maximum, so the test does not depend on the scale the bar uses.
    QCOMPARE(w.child<QProgressBar>("overall")->value(), w.child<QProgressBar>("overall")->maximum());
    QVERIFY(w.dialogs.messages.empty());
}

void frm_create_test::chosenSettingsReachTheConverter_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<bool>("other_folder");
    QTest::addColumn<int>("audio");    // index in the combo
    QTest::addColumn<int>("subtitle"); // index in the combo, 0 = None
    QTest::addColumn<int>("kbps");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<int>("gop");
    // From here on the columns hold what the converter must receive; those before hold what is
    // picked in the window.
    QTest::addColumn<int>("version_passed");
    QTest::addColumn<double>("rate_passed");
    QTest::addColumn<int>("quality_passed");
    QTest::addColumn<int>("audio_passed");
    QTest::addColumn<int>("subtitle_passed");

    // The combo for subtitles begins with None, so its index 1 is the file's track 0, while index
    // 0 of the audio combo is track 0 itself.
    QTest::newRow("version 2, 15 fps, fast, first audio, subtitles, mono")
        << "2"
        << "15"
        << "Fast" << false << 0 << 1 << 320 << true << 12 << 2 << 15.0 << int(flow::create_quality::fast) << 0 << 0;
    // Subtitle index 0 is None and must arrive as no_track, not as track 0.
    QTest::newRow("version 0, 20 fps, best, into another folder, one I picture in 24")
        << "0"
        << "20"
        << "Best" << true << 1 << 0 << 96 << false << 24 << 0 << 20.0 << int(flow::create_quality::best) << 1
        << flow::no_track;
    // The automatic rate is written as 0.0 in the table, because the test reads a missing rate as
    // 0.
    QTest::newRow("version 1, automatic rate") << "1"
                                               << "24 or the source's, when lower"
                                               << "Normal" << false << 1 << 0 << 256 << false << 1 << 1 << 0.0
                                               << int(flow::create_quality::normal) << 1 << flow::no_track;
}

// Sets every control from one row of the table, converts, and compares the single recorded
// conversion with the row's expected values.
void frm_create_test::chosenSettingsReachTheConverter()
{
    QFETCH(QString, version);
    QFETCH(QString, rate);
    QFETCH(QString, quality);
    QFETCH(bool, other_folder);
    QFETCH(int, audio);
    QFETCH(int, subtitle);
    QFETCH(int, kbps);
    QFETCH(bool, mono);
    QFETCH(int, gop);

    create_window w;
    const auto folder = w.dir.path() / "out";
    // Made before it is entered as the output folder, as Convert refuses a folder that does not
    // exist.
    std::filesystem::create_directory(folder);
    w.add({"clip.mkv"});
    // The tracks are chosen per file. Without a current row the two track combos below would have
    // no file to act on.
    w.select(0);
    w.child<QComboBox>("version")->setCurrentText(version);
    w.child<QComboBox>("frame_rate")->setCurrentText(rate);
    w.child<QComboBox>("quality")->setCurrentText(quality);
    w.child<QSpinBox>("video_bitrate")->setValue(kbps);
    w.child<QCheckBox>("mono")->setChecked(mono);
    w.child<QSpinBox>("gop")->setValue(gop);
    if (other_folder) {
        w.child<QLineEdit>("output_folder")->setText(QString::fromStdString(folder.string()));
    }
    w.child<QComboBox>("audio_track")->setCurrentIndex(audio);
    w.child<QComboBox>("subtitle_track")->setCurrentIndex(subtitle);
    w.convert_and_wait();

    const auto converted = w.engine.converted();
    QCOMPARE(converted.size(), 1u);
    const auto& s = converted[0];
    // QTEST compares with the column of that name in the current row, so the expected values need
    // no QFETCH.
    QTEST(s.version, "version_passed");
    QTEST(s.fps.value_or(0), "rate_passed");
    QTEST(int(s.quality), "quality_passed");
    QTEST(s.audio_track, "audio_passed");
    QTEST(s.subtitle_track, "subtitle_passed");
    QCOMPARE(s.video_kbps, kbps);
    QCOMPARE(s.mono, mono);
    QCOMPARE(s.gop, gop);
    // The folder alone depends on the choice; the name is the source's with the new ending in both
    // cases.
    QCOMPARE(s.output, ((other_folder ? folder : w.dir.path()) / "clip.dpg").string());
}

// One source fails when probed, one when converted and one works. The two failures must be told
// apart: the first never enters the run, the second is counted in it as failed.
void frm_create_test::badSourcesShowTheConvertersMessage()
{
    create_window w;
    // A failed probe is an ordinary answer with its error text filled in.
    auto broken = fake_convert_engine::usual();
    broken.error = "no video stream; nothing was written";
    w.engine.infos["notes.txt"] = broken;
    // This file probes well and fails only in convert(), so it is still Ready when the run starts.
    w.engine.convert_errors["damaged.mp4"] = "the video cannot be decoded; nothing was written";
    w.add({"notes.txt", "damaged.mp4", "fine.mkv"});
    QCOMPARE(w.status(0), QStringLiteral("Failed: no video stream; nothing was written"));
    w.select(0);
    QVERIFY(!w.child<QWidget>("audio_track")->isEnabled());
    QVERIFY(!w.child<QWidget>("thumbnail_position")->isEnabled());
    // The reason reads as any text does, not greyed out with the controls.
    QVERIFY(w.child<QLabel>("thumbnail")->isEnabled());
    QCOMPARE(w.child<QLabel>("thumbnail")->text(), QStringLiteral("no video stream; nothing was written"));

    w.convert_and_wait();
    // Two of the three files: notes.txt failed its probe and is not handed to the converter.
    QCOMPARE(w.engine.converted().size(), 2u);
    QCOMPARE(w.status(0), QStringLiteral("Failed: no video stream; nothing was written"));
    QCOMPARE(w.status(1), QStringLiteral("Failed: the video cannot be decoded; nothing was written"));
    QCOMPARE(w.status(2), QStringLiteral("Done"));
    // The column is narrower than a reason: its tooltip gives the whole of it.
    for (const int row : {0, 1}) {
        const auto* item = w.sources()->topLevelItem(row);
        // Makes sure the text really is too wide for its column; otherwise the tooltip would not
        // be needed and the next check would prove little.
        QVERIFY(w.sources()->fontMetrics().horizontalAdvance(item->text(3)) > w.sources()->columnWidth(3));
        QCOMPARE(item->toolTip(3), item->text(3));
    }
    QVERIFY(!std::filesystem::exists(w.dir.file("damaged.dpg")));
    // Counts only the files of the run: fine.mkv converted and damaged.mp4 failed. notes.txt is in
    // neither number.
    QCOMPARE(w.child<QProgressBar>("overall")->text(), QStringLiteral("1 of 2 converted, 1 failed"));
}

void frm_create_test::trackColumnsHoldTheirLabels_data()
{
    QTest::addColumn<int>("point_size");
    QTest::addColumn<bool>("changed_while_open");
    for (const int size : {9, 12}) {
        QTest::newRow(QByteArray::number(size) + " pt") << size << false;
        QTest::newRow(QByteArray::number(size) + " pt, changed while open") << size << true;
    }
}

// The labels as the converter words them, each shown whole at the desktop's font, as it is when the
// window opens or after it has changed.
void frm_create_test::trackColumnsHoldTheirLabels()
{
    QFETCH(int, point_size);
    QFETCH(bool, changed_while_open);
    // The font belongs to the whole application and outlasts this test, so it is kept here and put
    // back at the end.
    const QFont before = QApplication::font();
    const auto set_font = [&] {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), point_size));
        // Lets the widgets act on the new font before the test goes on.
        QCoreApplication::processEvents();
    };
    if (!changed_while_open) {
        set_font();
    }
    {
        // Lives in a block of its own, so the window is gone before the font is put back.
        create_window w;
        flow::source_info film;
        film.duration = 60;
        film.audio_tracks = {{"0: eng mp2, 2 channels", 0, false},
                             {"1: fra ac3, 6 channels", 1, true},
                             {"2: The director's commentary (eng) aac, 2 channels", 2, false}};
        film.subtitle_tracks = {{"0: Forced (eng) subrip", 0, false}};
        w.engine.infos["film.mkv"] = film;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.add({"film.mkv", "clip.mkv"});
        w.select(0);
        // The two rows get different choices. The texts compared further down show that choosing
        // for the second file leaves the first one's choice alone.
        w.child<QComboBox>("subtitle_track")->setCurrentIndex(1);
        w.select(1);
        w.child<QComboBox>("audio_track")->setCurrentIndex(0);
        if (changed_while_open) {
            set_font();
        }
        // Qt's item views leave a focus frame's margin and a pixel beside the text on either side.
        const int margins =
            2 * (w.sources()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w.sources()) + 1);
        // The text and its margins together must fit. With a frame margin of 2, for example, the
        // margins are 2 * (2 + 1) = 6 pixels, so a text of 100 needs a column of 106.
        const auto shown_whole = [&](int row, int column) {
            const QString text = w.sources()->topLevelItem(row)->text(column);
            return w.sources()->fontMetrics().horizontalAdvance(text) + margins <= w.sources()->columnWidth(column);
        };
        // Waits, so that the window has turns of the event loop in which to fit its columns to the
        // labels and the font.
        QTRY_VERIFY(shown_whole(0, 1) && shown_whole(0, 2) && shown_whole(1, 1) && shown_whole(1, 2));
        QCOMPARE(w.sources()->topLevelItem(0)->text(1), QStringLiteral("1: fra ac3, 6 channels"));
        QCOMPARE(w.sources()->topLevelItem(0)->text(2), QStringLiteral("0: Forced (eng) subrip"));
        QCOMPARE(w.sources()->topLevelItem(1)->text(1), QStringLiteral("0: eng aac"));

        // A long title takes only the room the file's name can spare; its tooltip holds all of it.
        w.select(0);
        // The longest label of the three. The tooltip must match the item's full text even where
        // the column cuts it short.
        w.child<QComboBox>("audio_track")->setCurrentIndex(2);
        const auto* film_row = w.sources()->topLevelItem(0);
        QCOMPARE(film_row->toolTip(1), QStringLiteral("2: The director's commentary (eng) aac, 2 channels"));
        QCOMPARE(film_row->toolTip(1), film_row->text(1));
        // The file's name keeps room for twenty characters beside them.
        QVERIFY(w.sources()->columnWidth(0) >= 20 * w.sources()->fontMetrics().averageCharWidth());
    }
    QApplication::setFont(before);
    QCoreApplication::processEvents();
}

void frm_create_test::existingOutputsAskFirstAndSourcesAreNeverReplaced_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("status");
    QTest::newRow("replaced when the user agrees") << "clip.dpg" << true << true << "Done";
    QTest::newRow("kept when the user declines")
        << "clip.dpg" << false << true << "Skipped: An existing file of that name was kept.";
    // The ending "(listed)" is no part of the file's name. It tells the test to add clip.dpg as a
    // source as well.
    QTest::newRow("a listed source is never replaced")
        << "clip.dpg (listed)" << false << false
        << "Skipped: The DPG would replace a source file; it is not converted.";
}

void frm_create_test::existingOutputsAskFirstAndSourcesAreNeverReplaced()
{
    QFETCH(QString, existing);
    QFETCH(bool, replace);
    QFETCH(bool, asked);
    QFETCH(QString, status);

    create_window w;
    // The known content shows afterwards whether the file was left alone; a conversion would have
    // put the engine's DPG4 there.
    std::ofstream(w.dir.file("clip.dpg")) << "keep me";
    w.add({"clip.mkv"});
    if (existing.endsWith(QStringLiteral("(listed)"))) {
        w.window.add_sources({QString::fromStdString(w.dir.file("clip.dpg"))});
        w.wait_for_probes();
    }
    if (asked) {
        // The answer must be ready before Convert, which asks during the click. In the listed case
        // no answer is set, since no question may come.
        w.dialogs.message_answers = {replace ? flow::answer::yes : flow::answer::no};
    }
    w.convert_and_wait();

    QCOMPARE(w.status(0), status);
    // One question when the file is in the way, and none when a source is protected: that case is
    // settled without the user.
    QCOMPARE(w.dialogs.messages.size(), asked ? 1u : 0u);
    if (asked) {
        QCOMPARE(w.dialogs.messages[0].title, std::string(" Replace ?"));
        QCOMPARE(w.dialogs.messages[0].prompt,
                 w.dir.file("clip.dpg") + "\r\nalready exists. Do you want to replace it ?");
    }
    const auto converted = w.engine.converted();
    // Looks for clip.mkv by its path rather than counting conversions, because in the listed case
    // there is a second source.
    const bool clip_converted = std::any_of(converted.begin(), converted.end(),
                                            [&](const auto& s) { return s.input == w.dir.file("clip.mkv"); });
    QCOMPARE(clip_converted, replace);
    // overwrite may be set only after a yes. When nothing was converted the loop has nothing to
    // check.
    for (const auto& s : converted) {
        QCOMPARE(s.overwrite, replace);
    }
    std::ifstream kept(w.dir.file("clip.dpg"));
    std::string content((std::istreambuf_iterator<char>(kept)), {});
    // True on both sides or false on both: the old content is there exactly when no replacement
    // was agreed.
    QCOMPARE(content == "keep me", !replace);
}

// Stops a run of two files during the first, and checks that the second never starts and that the
// buttons return to their idle state.
void frm_create_test::cancelStopsTheRunningFileAndTheQueue()
{
    create_window w;
    // With this set, a conversion ends only when its observer answers false, so the first file
    // cannot finish before Cancel is clicked.
    w.engine.wait_for_cancel = true;
    w.add({"first.mkv", "second.mkv"});
    w.child<QPushButton>("convert")->click();
    // Waits until the engine has really begun; just after the click the file may still be queued.
    QTRY_VERIFY(w.status(0).startsWith(QStringLiteral("Converting")));
    QCOMPARE(w.status(1), QStringLiteral("Waiting"));
    QVERIFY(w.child<QPushButton>("cancel")->isEnabled());
    QVERIFY(!w.child<QPushButton>("convert")->isEnabled());
    // Removing the file being converted is refused; the row stays.
    w.select(0);
    w.child<QPushButton>("remove_source")->click();
    QCOMPARE(w.sources()->topLevelItemCount(), 2);

    w.child<QPushButton>("cancel")->click();
    QTRY_VERIFY(!w.window.converting());
    // Both rows end as Cancelled, but only one conversion was recorded: the waiting file was
    // dropped from the queue without reaching the engine.
    QCOMPARE(w.status(0), QStringLiteral("Cancelled"));
    QCOMPARE(w.status(1), QStringLiteral("Cancelled"));
    QCOMPARE(w.engine.converted().size(), 1u);
    QVERIFY(w.child<QPushButton>("convert")->isEnabled());
    QVERIFY(!w.child<QPushButton>("cancel")->isEnabled());
}

// Selects a file, moves the slider and turns subtitles on, and checks that each step asks the
// engine for a new picture and that the last position is the one converted.
void frm_create_test::thumbnailPictureFollowsTheSliderOffTheWindowsThread()
{
    create_window w;
    w.add({"clip.mkv"});
    w.select(0);
    auto* thumbnail = w.child<QLabel>("thumbnail");
    // The picture is made on another thread and reaches the label later, so the test waits for it
    // before reading a pixel.
    QTRY_VERIFY(!thumbnail->pixmap().isNull());
    QCOMPARE(thumbnail->pixmap().toImage().pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(w.engine.thumbnail_pictures().back().thumbnail_seconds, 6.0);

    // The slider has 1000 steps over the whole file: 500 of them in 60 seconds is 30 seconds, or
    // 0:30.
    w.child<QSlider>("thumbnail_position")->setValue(500);
    QCOMPARE(w.child<QLabel>("thumbnail_time")->text(), QStringLiteral("0:30"));
    // back() is the latest request. It is retried because the label changes at once, while the
    // request reaches the engine later.
    QTRY_COMPARE(w.engine.thumbnail_pictures().back().thumbnail_seconds, 30.0);
    // Subtitles are burned into the picture, so picking them asks for a new one.
    w.child<QComboBox>("subtitle_track")->setCurrentIndex(1);
    // Index 1 in the combo is track 0, as None comes first.
    QTRY_COMPARE(w.engine.thumbnail_pictures().back().subtitle_track, 0);
    // Probes and pictures are both in this record, so neither may have run on the window's thread.
    for (const auto thread : w.engine.threads()) {
        QVERIFY(thread != std::this_thread::get_id());
    }

    w.convert_and_wait();
    QCOMPARE(w.engine.converted().back().thumbnail_seconds, 30.0);
}

// Adds files while another is held in conversion, to fix which of them join the run and which
// controls stay open.
void frm_create_test::aRunTakesFilesAddedMeanwhileAndLocksTheRunningOne()
{
    create_window w;
    // Keeps the first file converting for as long as the test needs; cleared below, it lets the
    // run go on by itself, which wait_for_cancel would not.
    w.engine.hold = true;
    // Already there when third.mkv is added, so converting that file needs a question first.
    std::ofstream(w.dir.file("third.dpg")) << "keep me";
    w.add({"first.mkv"});
    w.child<QPushButton>("convert")->click();
    QTRY_VERIFY(w.status(0).startsWith(QStringLiteral("Converting")));
    // Its settings went with it: nothing to change, nor to remove.
    w.select(0);
    // The engine has been given its copy of the settings, so a change made now could not reach the
    // file being converted.
    QVERIFY(!w.child<QWidget>("audio_track")->isEnabled());
    QVERIFY(!w.child<QWidget>("thumbnail_position")->isEnabled());
    QVERIFY(!w.child<QPushButton>("remove_source")->isEnabled());

    // A file added now joins the run; one whose output exists waits for the next Convert, which asks.
    w.add({"second.mkv", "third.mkv"});
    // second.mkv is queued at once. third.mkv stays Ready, so no question interrupts the running
    // conversion.
    QCOMPARE(w.status(1), QStringLiteral("Waiting"));
    QCOMPARE(w.status(2), QStringLiteral("Ready"));
    w.select(1);
    // A waiting file has not been handed over yet, so its tracks can still be changed.
    QVERIFY(w.child<QWidget>("audio_track")->isEnabled());
    w.engine.hold = false;
    QTRY_VERIFY(!w.window.converting() && !w.child<QPushButton>("cancel")->isEnabled());
    QCOMPARE(w.status(0), QStringLiteral("Done"));
    QCOMPARE(w.status(1), QStringLiteral("Done"));
    QCOMPARE(w.status(2), QStringLiteral("Ready"));
    QCOMPARE(w.engine.converted().size(), 2u);
    // The total grew from 1 to 2 when second.mkv joined; third.mkv never did, and is not counted.
    QCOMPARE(w.child<QProgressBar>("overall")->text(), QStringLiteral("2 of 2 converted"));
    QVERIFY(w.child<QProgressBar>("overall")->isTextVisible());
}

// A finished file stays finished until a setting that matters to it changes. Convert then asks
// before it replaces the earlier result.
void frm_create_test::settingsFollowTheVersionAndAChangeConvertsADoneFileAgain()
{
    create_window w;
    w.add({"clip.mkv"});
    w.select(0);
    auto* slider = w.child<QSlider>("thumbnail_position");
    w.child<QComboBox>("version")->setCurrentText(QStringLiteral("2"));
    // The slider follows the version at once in both directions, and its tooltip gives the reason
    // while it is disabled.
    QVERIFY(!slider->isEnabled());
    QCOMPARE(slider->toolTip(), QStringLiteral("Only version 4 files have a thumbnail."));
    w.child<QComboBox>("version")->setCurrentText(QStringLiteral("4"));
    QVERIFY(slider->isEnabled());

    w.convert_and_wait();
    QCOMPARE(w.status(0), QStringLiteral("Done"));
    // Nothing has changed since the run, so the click only brings a message, which is already
    // there when click() returns.
    w.child<QPushButton>("convert")->click();
    QCOMPARE(w.dialogs.messages.size(), 1u);
    QCOMPARE(w.dialogs.messages[0].prompt, std::string("Every source has been converted with these settings. Change a "
                                                       "setting or the output folder to convert again."));

    // Another picture for the thumbnail: the file is ready again, and its DPG is replaced when the
    // user agrees.
    slider->setValue(500);
    // Ready again, so the DPG on disk no longer matches the settings and Open is disabled,
    // although the file still exists.
    QCOMPARE(w.status(0), QStringLiteral("Ready"));
    QVERIFY(!w.child<QPushButton>("open_result")->isEnabled());
    w.dialogs.message_answers = {flow::answer::yes};
    w.convert_and_wait();
    // The first message was the one about nothing being left to convert, so the question is the
    // second, at index 1.
    QCOMPARE(w.dialogs.messages.size(), 2u);
    QCOMPARE(w.dialogs.messages[1].title, std::string(" Replace ?"));
    const auto converted = w.engine.converted();
    QCOMPARE(converted.size(), 2u);
    QCOMPARE(converted[1].thumbnail_seconds, 30.0);
    // The yes reaches the converter as overwrite. The first conversion had no such permission
    // because no file was in the way.
    QVERIFY(converted[1].overwrite);
    QCOMPARE(w.status(0), QStringLiteral("Done"));
}

// Convert looks at the output folder before it queues anything, so one message takes the place of
// a failure for each file.
void frm_create_test::aMissingOutputFolderIsToldBeforeAnythingStarts()
{
    create_window w;
    w.add({"clip.mkv"});
    // Only a path is made here; no folder is created under that name.
    const auto folder = w.dir.file("not here");
    w.child<QLineEdit>("output_folder")->setText(QString::fromStdString(folder));
    // Clicked without waiting, as no run should begin: the message must be there when the click
    // returns.
    w.child<QPushButton>("convert")->click();
    QCOMPARE(w.dialogs.messages.size(), 1u);
    QCOMPARE(w.dialogs.messages[0].prompt, "The output folder\r\n" + folder +
                                               "\r\ndoes not exist. Choose another, or leave it empty to write each "
                                               "DPG beside its source.");
    // Nothing reached the engine and the row is still Ready, so the file can be converted as soon
    // as the folder is put right.
    QVERIFY(w.engine.converted().empty());
    QCOMPARE(w.status(0), QStringLiteral("Ready"));
}

// Open becomes available only for a converted file, and hands the path of its DPG to the action
// set in create_window.
void frm_create_test::openTakesAFinishedDpgToTheMainWindow()
{
    create_window w;
    w.add({"clip.mkv"});
    w.select(0);
    QVERIFY(!w.child<QPushButton>("open_result")->isEnabled());
    w.convert_and_wait();
    w.select(0);
    QVERIFY(w.child<QPushButton>("open_result")->isEnabled());
    w.child<QPushButton>("open_result")->click();
    // Exactly one path, and it is the output's, not the source's.
    QCOMPARE(w.opened, std::vector<std::string>{w.dir.file("clip.dpg")});
    // The note comes from the fake engine's outcome. A successful file shows such remarks in the
    // status column's tooltip.
    QVERIFY(w.sources()->topLevelItem(0)->toolTip(3).contains(QStringLiteral("no subtitles")));
}

namespace {

// Keeps the order of the list, so a comparison checks the sequence of the choices as well as which
// ones are offered.
QStringList item_texts(const QComboBox* box)
{
    QStringList texts;
    for (int item = 0; item < box->count(); ++item) {
        texts << box->itemText(item);
    }
    return texts;
}

} // namespace

// Moonshell 1 reads version 2 files at most 192 kbit/s of video; other players read version 0; none
// shows more than 24 pictures a second.
void frm_create_test::aPlayerOffersOnlyWhatItPlays()
{
    create_window w;
    w.add({"clip.mkv"});
    auto* player = w.child<QComboBox>("player");
    auto* bitrate = w.child<QSpinBox>("video_bitrate");
    // Picked before the player changes. The rate of 20 is allowed by both players and must
    // survive, while the bitrate is too high and must come down.
    w.child<QComboBox>("frame_rate")->setCurrentText(QStringLiteral("20"));
    bitrate->setValue(400);

    player->setCurrentText(QStringLiteral("Moonshell 1"));
    // Version 4 is gone from the list, so the window has to move the choice to one that is left,
    // the highest being 2.
    QCOMPARE(item_texts(w.child<QComboBox>("version")), (QStringList{"0", "1", "2"}));
    QCOMPARE(w.child<QComboBox>("version")->currentText(), QStringLiteral("2"));
    // The value becomes the new player's limit; it was far above that before.
    QCOMPARE(bitrate->value(), 160);
    // An average of 160 keeps every second under the 192 kbit/s it keeps up with.
    QCOMPARE(bitrate->maximum(), 160);
    QCOMPARE(bitrate->toolTip(), QStringLiteral("Moonshell 1 keeps up with at most 192 kbit/s of video in any second; "
                                                "an average of 160 leaves room for the pictures that take more"));
    QCOMPARE(item_texts(w.child<QComboBox>("frame_rate")),
             (QStringList{"24 or the source's, when lower", "10", "12", "15", "20", "24"}));
    QCOMPARE(w.child<QComboBox>("frame_rate")->currentText(), QStringLiteral("20"));
    QVERIFY(player->toolTip().startsWith(QStringLiteral("Moonshell 1.x and the 2.00 betas")));
    // Version 2 files have no thumbnail.
    w.select(0);
    // The version was changed by the player and not by hand, yet the slider must follow it just
    // the same.
    QVERIFY(!w.child<QSlider>("thumbnail_position")->isEnabled());
    w.convert_and_wait();
    // The converter gets what the controls show after the change, not what was picked before it.
    QCOMPARE(w.engine.converted().back().version, 2);
    QCOMPARE(w.engine.converted().back().video_kbps, 160);
    QCOMPARE(w.engine.converted().back().fps.value_or(0), 20.0);

    player->setCurrentText(QStringLiteral("Other players"));
    QCOMPARE(item_texts(w.child<QComboBox>("version")), QStringList{"0"});
    player->setCurrentText(QStringLiteral("Moonshell 2"));
    QCOMPARE(item_texts(w.child<QComboBox>("version")), (QStringList{"0", "1", "2", "4"}));
    // Going back does not bring back the earlier bitrate: version and bitrate return to this
    // player's defaults, 4 and 256.
    QCOMPARE(w.child<QComboBox>("version")->currentText(), QStringLiteral("4"));
    QCOMPARE(bitrate->value(), 256);
    QCOMPARE(bitrate->maximum(), 383);
}

// Converted once, the files convert again into another folder, without a question there.
void frm_create_test::anotherOutputFolderConvertsTheSourcesAgain()
{
    create_window w;
    const auto folder = w.dir.path() / "card";
    // Must exist before Convert, which refuses a missing folder.
    std::filesystem::create_directory(folder);
    w.add({"a.mkv", "b.mkv"});
    w.convert_and_wait();
    QCOMPARE(w.child<QProgressBar>("overall")->text(), QStringLiteral("2 of 2 converted"));

    w.child<QLineEdit>("output_folder")->setText(QString::fromStdString(folder.string()));
    // Checked without waiting: the change of folder itself makes finished files Ready, and the
    // count falls back to 0 of 2.
    QCOMPARE(w.status(0), QStringLiteral("Ready"));
    QCOMPARE(w.child<QProgressBar>("overall")->text(), QStringLiteral("0 of 2 converted"));
    w.convert_and_wait();
    // The DPGs of the first run lie beside the sources. Only the new folder counts, and it is
    // empty, so there is nothing to ask.
    QVERIFY(w.dialogs.messages.empty());
    const auto converted = w.engine.converted();
    QCOMPARE(converted.size(), 4u);
    // The record runs over both runs: 0 and 1 are the first run's files, 2 and 3 the second's, in
    // the order of the list.
    QCOMPARE(converted[2].output, (folder / "a.dpg").string());
    QCOMPARE(converted[3].output, (folder / "b.dpg").string());
    QVERIFY(std::filesystem::exists(folder / "b.dpg"));
    QCOMPARE(w.status(1), QStringLiteral("Done"));
}

// A clip of 30 seconds done is a quarter of the work when a film of 90 waits: not half of it.
void frm_create_test::overallProgressWeighsEachFileByItsDuration()
{
    create_window w;
    auto film = fake_convert_engine::usual();
    film.duration = 90;
    auto clip = fake_convert_engine::usual();
    clip.duration = 30;
    w.engine.infos["clip.mkv"] = clip;
    w.engine.infos["film.mkv"] = film;
    // While held, the engine counts on by one about every 5 ms, so the clip reaches 100 of 100 but
    // does not finish.
    w.engine.hold = true;
    w.add({"clip.mkv", "film.mkv"});
    w.child<QPushButton>("convert")->click();
    auto* overall = w.child<QProgressBar>("overall");
    // The converter tells 100 of 100 and more while it holds: the clip's row is at its end.
    QTRY_COMPARE(w.status(0), QStringLiteral("Converting 100 %"));
    // The clip's 30 seconds are complete and the film's 90 have not begun: 30 of 120 is a quarter
    // of the bar.
    QTRY_COMPARE(overall->value(), overall->maximum() / 4);
    w.engine.hold = false;
    QTRY_VERIFY(!w.window.converting());
    QCOMPARE(overall->value(), overall->maximum());
}

// The text under the bar tells of the files in the last run that are still listed, so removing and
// adding files must each leave it true.
void frm_create_test::theSummaryFollowsTheList()
{
    create_window w;
    w.add({"a.mkv", "b.mkv", "c.mkv"});
    w.convert_and_wait();
    auto* overall = w.child<QProgressBar>("overall");
    QCOMPARE(overall->text(), QStringLiteral("3 of 3 converted"));
    w.select(1);
    w.child<QPushButton>("remove_source")->click();
    // The removed file was a converted one, so it leaves both numbers: 3 of 3 becomes 2 of 2.
    QCOMPARE(overall->text(), QStringLiteral("2 of 2 converted"));
    // A file added after the run is not part of it.
    w.add({"d.mkv"});
    QCOMPARE(overall->text(), QStringLiteral("2 of 2 converted"));
    // Removes several rows with one click. With no files left the text disappears and the bar goes
    // back to 0.
    w.sources()->selectAll();
    w.child<QPushButton>("remove_source")->click();
    QVERIFY(!overall->isTextVisible());
    QCOMPARE(overall->value(), 0);
}

// Escape closes the window as it closes a dialog. Closing only hides it: a run goes on, and File > New
// DPG from Video shows it again with its queue. A list that is open takes the Escape itself.
void frm_create_test::escapeClosesTheWindowAndARunGoesOn()
{
    create_window w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    auto* quality = w.child<QComboBox>("quality");
    quality->showPopup();
    // The list must really be open before the key is sent; otherwise the Escape would test
    // something else.
    QTRY_VERIFY(quality->view()->isVisible());
    QTest::keyClick(quality->view(), Qt::Key_Escape);
    QTRY_VERIFY(!quality->view()->isVisible());
    QVERIFY(w.window.isVisible());
    // No list is open now, so the Escape pressed in the sources has to reach the window and close
    // it.
    w.sources()->setFocus();
    QTest::keyClick(w.sources(), Qt::Key_Escape);
    QVERIFY(!w.window.isVisible());

    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.engine.hold = true;
    // Two files, so that the run has to go on to the second while the window is hidden.
    w.add({"a.mkv", "b.mkv"});
    w.child<QPushButton>("convert")->click();
    QTRY_VERIFY(w.status(0).startsWith(QStringLiteral("Converting")));
    // Sent to a text field this time: Escape must close the window from there as well, also during
    // a run.
    QTest::keyClick(w.child<QLineEdit>("output_folder"), Qt::Key_Escape);
    QVERIFY(!w.window.isVisible());
    QVERIFY(w.window.converting());
    w.engine.hold = false;
    QTRY_VERIFY(!w.window.converting());
    QCOMPARE(w.status(0), QStringLiteral("Done"));
    QCOMPARE(w.status(1), QStringLiteral("Done"));
}

// Follows the size, loudness and letter settings to the converter, first as defaults and then
// changed, and ends with a total size that cannot be met.
void frm_create_test::sizeLoudnessAndLettersReachTheConverter()
{
    create_window w;
    w.add({"a.mkv", "b.mkv"});
    auto* size_by = w.child<QComboBox>("size_by");
    QCOMPARE(item_texts(size_by), (QStringList{"Video bitrate", "Size of each file", "Size of all files"}));
    QCOMPARE(item_texts(w.child<QComboBox>("loudness")),
             (QStringList{"-16 LUFS (for the console's speakers)", "-12 LUFS (louder)", "-20 LUFS (quieter)",
                          "-23 LUFS (as broadcasts are)", "As in the source"}));
    // The two size fields take turns: whichever one the choice in size_by does not use is hidden.
    QVERIFY(w.child<QSpinBox>("size_mb")->isHidden());
    w.convert_and_wait();
    auto converted = w.engine.converted();
    // Bitrate and target size exclude each other: exactly one of them has a value, here the
    // bitrate.
    QCOMPARE(converted[0].video_kbps, std::optional<int>(256));
    QVERIFY(!converted[0].target_bytes);
    QCOMPARE(converted[0].loudness_lufs, std::optional<double>(-16));
    QCOMPARE(converted[0].subtitle_letter_px, 12);

    size_by->setCurrentText(QStringLiteral("Size of each file"));
    QVERIFY(!w.child<QSpinBox>("size_mb")->isHidden());
    QVERIFY(w.child<QSpinBox>("video_bitrate")->isHidden());
    // Counted in millions of bytes: 50 MB is the 50,000,000 compared below, not 50 times
    // 1,048,576.
    w.child<QSpinBox>("size_mb")->setValue(50);
    w.child<QComboBox>("loudness")->setCurrentText(QStringLiteral("As in the source"));
    w.child<QSpinBox>("subtitle_letters")->setValue(20);
    // The thumbnail's picture shows the subtitles as large as they are burned in.
    QTRY_COMPARE(w.engine.thumbnail_pictures().back().subtitle_letter_px, 20);
    // A change of these settings makes the finished files Ready again, so the next run takes both.
    QCOMPARE(w.status(0), QStringLiteral("Ready"));
    // Two answers, since a.dpg and b.dpg both exist from the first run and each is asked about.
    w.dialogs.message_answers = {flow::answer::yes, flow::answer::yes};
    w.convert_and_wait();
    converted = w.engine.converted();
    QCOMPARE(converted.size(), 4u);
    // The second run's conversions. The bitrate is now absent because the size decides it, and the
    // loudness is absent because the sound is to stay as it is.
    for (const auto index : {2, 3}) {
        QCOMPARE(converted[index].target_bytes, std::optional<std::int64_t>(50'000'000));
        QVERIFY(!converted[index].video_kbps);
        QVERIFY(!converted[index].loudness_lufs);
        QCOMPARE(converted[index].subtitle_letter_px, 20);
    }

    // Two files of a minute in 1 MB together is less than the lowest bitrate gives: told, nothing starts.
    size_by->setCurrentText(QStringLiteral("Size of all files"));
    // 1 MB is 8,000,000 bits. Spread over the 120 seconds of both files, that is about 67 kbit/s
    // for picture and sound together.
    w.child<QSpinBox>("size_mb")->setValue(1);
    w.child<QPushButton>("convert")->click();
    // Two questions came before, so this message is the third. The engine's record stays at 4,
    // which shows that the run was refused as a whole.
    QCOMPARE(w.dialogs.messages.size(), 3u);
    QVERIFY2(QString::fromStdString(w.dialogs.messages[2].prompt)
                 .startsWith(QStringLiteral("The files do not fit together in 1 MB: ")),
             w.dialogs.messages[2].prompt.c_str());
    QVERIFY(!w.window.converting());
    QCOMPARE(w.engine.converted().size(), 4u);
}

// Sets a start and an end, and checks that the thumbnail stays inside the part kept and that an
// impossible end is dropped.
void frm_create_test::aTrimReachesTheConverterAndTakesTheThumbnailAlong()
{
    create_window w;
    w.add({"clip.mkv"});
    w.select(0);
    auto* start = w.child<QTimeEdit>("start_time");
    auto* end = w.child<QTimeEdit>("end_time");
    // With no end chosen the field shows these words in place of a time.
    QCOMPARE(end->text(), QStringLiteral("End of the video"));
    // One minute, the 60 seconds that usual() gives as the duration: an end cannot be set past the
    // video.
    QCOMPARE(end->maximumTime(), QTime(0, 1));
    start->setTime(QTime(0, 0, 10));
    end->setTime(QTime(0, 0, 40, 500));
    // The thumbnail's picture, 6 seconds in, moves into the part kept.
    QCOMPARE(w.child<QLabel>("thumbnail_time")->text(), QStringLiteral("0:10"));
    // 10 / 60 * 1000 is 166.7, rounded to 167. The slider still spans the whole video and not just
    // the part kept.
    QCOMPARE(w.child<QSlider>("thumbnail_position")->value(), 167); // 10 of 60 seconds, of 1000 steps
    w.convert_and_wait();
    const auto s = w.engine.converted().back();
    QCOMPARE(s.start_seconds, std::optional<double>(10));
    // The field's 500 milliseconds survive as half a second; the end is not cut to whole seconds.
    QCOMPARE(s.end_seconds, std::optional<double>(40.5));
    QCOMPARE(s.thumbnail_seconds, 10.0);

    // An end before the start is no end; the field says so once the user leaves it.
    end->setTime(QTime(0, 0, 5));
    // Sent by hand in place of the user leaving the field, as the correction waits for that and
    // does not disturb half-typed times.
    emit end->editingFinished();
    QCOMPARE(end->text(), QStringLiteral("End of the video"));
    // The model must have no end either, or the converter would still get 5 seconds while the
    // field shows none.
    QVERIFY(!w.window.model().row(0).end_seconds);
}

namespace {

// The preview's file goes to the system's temporary folder: here a folder of the test's own.
struct temporary_folder {
    velmux_test::temp_dir dir;
    // Members are initialised in this order before the constructor's body runs, so the old value
    // is read before it is overwritten. The folder itself is removed only after the destructor's
    // body has restored the variable.
    QByteArray before = qgetenv("TMPDIR");
    temporary_folder() { qputenv("TMPDIR", dir.path().string().c_str()); }
    ~temporary_folder()
    {
        // qgetenv gives an empty array both for an unset and for an empty variable; in either case
        // the variable is unset again.
        if (before.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", before);
        }
    }
    // The previews' files; the sound system and the test's own folders are there too.
    std::vector<std::string> left() const
    {
        auto names = velmux_test::folder_entries(dir.path());
        // rfind with position 0 can match only at the very start, so this drops each name that
        // does not begin with the prefix and leaves the previews' files.
        std::erase_if(names, [](const std::string& name) { return name.rfind("velmux-preview", 0) != 0; });
        return names;
    }
};

// Reads a real DPG as raw bytes, so that the built-in player can open what the fake engine writes.
// A file that cannot be opened gives an empty string.
std::string clip_dpg()
{
    std::ifstream in(VELMUX_TEST_DATA_DIR "/clip.dpg", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// Preview converts 10 seconds around the thumbnail's picture with the chosen settings into a file of
// its own and plays it in the built-in player; the file goes with the player, and with the window.
void frm_create_test::previewPlaysTenSecondsAroundTheThumbnailAndLeavesNothing()
{
    // Made before the window and outliving it, so that the folder can still be looked into after
    // the window has been destroyed.
    temporary_folder temporary;
    {
        create_window w;
        w.engine.written = clip_dpg();
        w.add({"clip.mkv"});
        w.select(0);
        w.child<QCheckBox>("mono")->setChecked(true);
        // Step 500 is 30 seconds. Five to either side gives the 25 to 35 seconds expected in the
        // title and in the settings.
        w.child<QSlider>("thumbnail_position")->setValue(500);
        auto* preview = w.child<QPushButton>("preview");
        QCOMPARE(preview->text(), QStringLiteral("Prev&iew"));
        preview->click();
        // The player appears only after the conversion has ended on its own thread, so the test
        // waits for it to exist.
        QTRY_VERIFY(w.window.findChild<frm_player*>(QStringLiteral("preview_player")) != nullptr);
        auto* player = w.window.findChild<frm_player*>(QStringLiteral("preview_player"));
        QCOMPARE(player->windowTitle(), QStringLiteral("Play - Preview of clip.mkv, 0:25.000 to 0:35.000"));
        QVERIFY(player->isVisible());
        QVERIFY(player->playing());
        QCOMPARE(preview->text(), QStringLiteral("Prev&iew"));

        // A preview goes through the same convert() as a full conversion, so it shows up in the
        // same record.
        const auto previewed = w.engine.converted();
        QCOMPARE(previewed.size(), 1u);
        QCOMPARE(previewed[0].start_seconds, std::optional<double>(25));
        QCOMPARE(previewed[0].end_seconds, std::optional<double>(35));
        QVERIFY(previewed[0].mono);
        QCOMPARE(previewed[0].audio_track, 1);
        // The preview has a file name of its own, so there is nothing to replace and nothing to
        // ask.
        QVERIFY(!previewed[0].overwrite);
        QCOMPARE(std::filesystem::path(previewed[0].output).parent_path(), temporary.dir.path());
        QCOMPARE(temporary.left(), std::vector<std::string>{std::filesystem::path(previewed[0].output).filename()});
        // Nothing beside the source, and the source's row is not converted by it.
        QCOMPARE(velmux_test::folder_entries(w.dir.path()), std::vector<std::string>{"clip.mkv"});
        // The row must not become Done: only ten seconds were converted, and they are not the
        // user's result.
        QCOMPARE(w.status(0), QStringLiteral("Ready"));

        player->close();
        QTRY_VERIFY(w.window.findChild<frm_player*>(QStringLiteral("preview_player")) == nullptr);
        // Checked as soon as the player is gone: its file must not outlast it.
        QVERIFY(temporary.left().empty());

        // A second preview replaces the first; closing the window takes the one still playing along.
        preview->click();
        QTRY_VERIFY(w.window.findChild<frm_player*>(QStringLiteral("preview_player")) != nullptr);
        // A QPointer turns null when its object is destroyed. A plain pointer could not tell, as a
        // new player might be given the same address.
        const QPointer<frm_player> second = w.window.findChild<frm_player*>(QStringLiteral("preview_player"));
        QCOMPARE(temporary.left().size(), 1u);
        preview->click();
        QTRY_VERIFY(second.isNull());
        // Counts every player in the window, whatever its name, so an old one left behind would be
        // noticed.
        QCOMPARE(w.window.findChildren<frm_player*>().size(), 1);
        QCOMPARE(w.engine.converted().size(), 3u);
        // Index 2 is the third preview. Only its file may remain; the second one's went when its
        // player was replaced.
        QCOMPARE(temporary.left(),
                 std::vector<std::string>{std::filesystem::path(w.engine.converted()[2].output).filename()});
    }
    // The third player was still open when the block ended, so destroying the window has to remove
    // its file as well.
    QVERIFY(temporary.left().empty());
}

// Goes through the ways a preview can end without a player: stopped, failed in the converter,
// unreadable, and cut off by closing the window. Each must leave no file, and only the two
// failures may bring a message.
void frm_create_test::aPreviewStoppedOrFailedLeavesNothing()
{
    temporary_folder temporary;
    create_window w;
    w.add({"clip.mkv"});
    w.select(0);
    auto* preview = w.child<QPushButton>("preview");
    // Holds the conversion so that the button can be seen in its other role, offering to stop the
    // preview.
    w.engine.hold = true;
    preview->click();
    QTRY_VERIFY(preview->text().startsWith(QStringLiteral("Stop preview (")));
    QVERIFY(preview->isEnabled());
    // The same button now cancels. Its text goes back once the engine has answered, which is why
    // the next line waits.
    preview->click();
    QTRY_COMPARE(preview->text(), QStringLiteral("Prev&iew"));
    w.engine.hold = false;
    // Stopping was the user's own wish, so it is not reported as a failure.
    QVERIFY(w.dialogs.messages.empty());
    QVERIFY(temporary.left().empty());

    w.engine.convert_errors["clip.mkv"] = "the video cannot be decoded; nothing was written";
    preview->click();
    // Only the message of this failure: the stopped preview before it added none.
    QTRY_COMPARE(w.dialogs.messages.size(), 1u);
    QCOMPARE(w.dialogs.messages[0].prompt,
             std::string("The preview could not be made: the video cannot be decoded; nothing was written"));
    QVERIFY(temporary.left().empty());

    // What the converter wrote is no DPG file: the player cannot open it, and it goes.
    w.engine.convert_errors.clear();
    // The engine succeeds this time and writes its default four characters, so the failure comes
    // from opening the file.
    preview->click();
    QTRY_COMPARE(w.dialogs.messages.size(), 2u);
    QVERIFY2(QString::fromStdString(w.dialogs.messages[1].prompt)
                 .startsWith(QStringLiteral("The preview could not be made: ")),
             w.dialogs.messages[1].prompt.c_str());
    QVERIFY(temporary.left().empty());
    QVERIFY(w.window.findChild<frm_player*>() == nullptr);

    // Closing the window stops a preview being made: nobody is there to see it.
    w.window.show();
    // A playable file again, so if no player appears it is because the window was closed and not
    // because the file could not be opened.
    w.engine.written = clip_dpg();
    w.engine.hold = true;
    preview->click();
    QTRY_VERIFY(preview->text().startsWith(QStringLiteral("Stop preview (")));
    w.window.close();
    QTRY_COMPARE(preview->text(), QStringLiteral("Prev&iew"));
    w.engine.hold = false;
    // Still the two messages from before: a preview ended by closing the window is as silent as
    // one that was stopped.
    QCOMPARE(w.dialogs.messages.size(), 2u);
    QVERIFY(temporary.left().empty());
    QVERIFY(w.window.findChild<frm_player*>() == nullptr);
}

QTEST_MAIN(frm_create_test)
#include "frm_create_test.moc"
