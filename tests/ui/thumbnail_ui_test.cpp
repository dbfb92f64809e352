// Plug-ins > Thumbnail through the main window's menu: the picture of a version 4 file at its size and
// doubled, its Save as PNG, and the files that have none.
#include "menu_dialogs.h"

#include "streams/png.h"
#include "ui/frm_thumbnail.h"

#include <QLabel>
#include <QtTest>

namespace {

using namespace menu_test;
using velmux_test::bytes;

// The picture's fixed size. At two bytes a pixel it takes 256 * 192 * 2 = 98304 bytes, the figure
// the error texts below quote.
constexpr int width = 256;
constexpr int height = 192;
constexpr std::size_t thumbnail_bytes = std::size_t{width} * height * 2;

// Every pixel a different colour: red, green and blue from the position, so that a swapped channel,
// a flipped row or a shifted pixel shows.
std::uint16_t packed_pixel(int x, int y)
{
    // Red repeats every 32 columns and green every 32 rows; blue numbers the 32 by 32 blocks,
    // eight to a row, and wraps at 32. Pixel (37, 150) gets red 5, green 22 and blue (1 + 8 * 4) &
    // 31 = 1.
    const unsigned red = static_cast<unsigned>(x) & 31U;
    const unsigned green = static_cast<unsigned>(y) & 31U;
    const unsigned blue = static_cast<unsigned>(x / 32 + 8 * (y / 32)) & 31U;
    // Red sits in the lowest five bits and blue in bits 10 to 14, with bit 15 set in each pixel.
    // For (37, 150) that gives 0x86C5.
    return static_cast<std::uint16_t>(0x8000U | (blue << 10) | (green << 5) | red);
}

// Unpacks the value that packed_pixel writes into the file, so the tests compare the window with
// the same source the file was built from.
QColor expected_colour(int x, int y)
{
    const unsigned v = packed_pixel(x, y);
    // Repeats the top three bits below the five, so that 31 becomes 255 and not 248, and 0 stays
    // 0. Pixel (37, 150) becomes red 41, green 181, blue 8.
    const auto eight = [](unsigned five) { return static_cast<int>((five << 3) | (five >> 2)); };
    return QColor(eight(v & 31U), eight((v >> 5) & 31U), eight((v >> 10) & 31U));
}

// A version 4 file: header, the 16-byte extra header with "THM0", the thumbnail, then small streams.
// `thumbnail_kept` bytes of the thumbnail stay in the file; fewer cut it short there.
bytes version4_file(std::size_t thumbnail_kept = thumbnail_bytes)
{
    // The 16 bytes before the pixels belong to the extra header, which starts at offset 36 of the
    // file. The tag therefore lies at 48 to 51 and the first pixel at 52.
    bytes extra(16 + thumbnail_bytes);
    velmux_test::put_le32(extra, 8, 3);
    extra[12] = 'T';
    extra[13] = 'H';
    extra[14] = 'M';
    extra[15] = '0';
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows go top to bottom without padding, so pixel (x, y) starts at 2 * (y * 256 + x)
            // after the extra header.
            velmux_test::put_le16(extra, 16 + 2 * (static_cast<std::size_t>(y) * width + x), packed_pixel(x, y));
        }
    }
    velmux_test::dpg_file_contents recipe;
    recipe.fields.version = '4';
    recipe.fields.frames_total = 10;
    recipe.fields.fps = 15 * 256;
    recipe.fields.audio_sample_rate = 32000;
    recipe.fields.audio_channels = 0;
    // The streams follow the thumbnail: 36 + 16 + 98304 puts the audio at 98356, and its 100 bytes
    // put the video at 98456. A change to the size of `extra` moves both.
    const auto data_start = static_cast<std::int32_t>(36 + extra.size());
    recipe.fields.audio_offset = data_start;
    recipe.fields.audio_size = 100;
    recipe.fields.video_offset = data_start + 100;
    recipe.fields.video_size = 200;
    recipe.extra_header = extra;
    recipe.audio = velmux_test::pattern(100, 1);
    recipe.video = velmux_test::pattern(200, 2);
    auto file = velmux_test::build_dpg(recipe);
    // Cutting happens after the whole file is built, so the header still names the full streams
    // while they and the end of the thumbnail are gone. The default argument skips this and leaves
    // the file whole.
    if (thumbnail_kept < thumbnail_bytes) {
        file.resize(52 + thumbnail_kept);
    }
    return file;
}

} // namespace

// Each test builds its own `program`, opens a generated file in it and works the real menu entry,
// so no window or file carries over from one test to the next.
class thumbnail_ui_test : public QObject {
    Q_OBJECT

private slots:
    void showsThePixelsAtTheirSizeAndDoubled();
    void savesThePictureAsPng();
    void filesWithoutAThumbnailAreTold_data();
    void filesWithoutAThumbnailAreTold();
    void offeredForVersion4Only();
};

void thumbnail_ui_test::showsThePixelsAtTheirSizeAndDoubled()
{
    program p;
    p.open(version4_file());
    p.trigger("mnu_plugins", "mnu_plugins_thumbnail");
    // The window is looked up by type among the main window's children, so it has to be parented
    // to the main window to be found.
    auto* window = p.window.findChild<frm_thumbnail*>();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("Thumbnail - movie.dpg"));

    const auto shown = window->findChild<QLabel*>("picture")->pixmap().toImage();
    const auto doubled = window->findChild<QLabel*>("doubled")->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(width, height));
    QCOMPARE(doubled.size(), QSize(2 * width, 2 * height));
    // Each source pixel must fill a 2 by 2 block of the doubled picture. Two opposite corners are
    // compared: (37, 150) must show at (74, 300) and (75, 301). Scaling that blends neighbours
    // would miss the exact colours.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto expected = expected_colour(x, y);
            if (QColor(shown.pixel(x, y)) != expected || QColor(doubled.pixel(2 * x, 2 * y)) != expected ||
                QColor(doubled.pixel(2 * x + 1, 2 * y + 1)) != expected) {
                // QFAIL leaves the test at the first wrong pixel, so the log holds one position
                // with its colours and not up to 49152 lines.
                QFAIL(qPrintable(QString("pixel %1,%2: %3 shown, %4 doubled, %5 packed")
                                     .arg(x)
                                     .arg(y)
                                     .arg(QColor(shown.pixel(x, y)).name(), QColor(doubled.pixel(2 * x, 2 * y)).name(),
                                          expected.name())));
            }
        }
    }
    QVERIFY(!window->findChild<QLabel*>("picture")->accessibleName().isEmpty());
}

void thumbnail_ui_test::savesThePictureAsPng()
{
    program p;
    p.open(version4_file());
    p.trigger("mnu_plugins", "mnu_plugins_thumbnail");
    auto* window = p.window.findChild<frm_thumbnail*>();
    QVERIFY(window);
    // The answer to the save dialog has to be in place before the click that opens it.
    p.script.choose(p.path("thumb.png"));
    p.script.run([&] { QTest::mouseClick(window->findChild<QPushButton*>("cmd_save"), Qt::LeftButton); });
    QCOMPARE(sightings(p.script.seen), QStringList({"save:movie_Thumbnail.png (window enabled)"}));
    const QImage saved(p.path("thumb.png"));
    QCOMPARE(saved.size(), QSize(width, height));
    // One pixel away from the picture's middle lines, checked against the source colours. A
    // picture upside down would show row 41 here, with green 9 in place of 22.
    QCOMPARE(QColor(saved.pixel(37, 150)), expected_colour(37, 150));
    // QImage equality compares the pixel format too, so the loaded PNG is brought to RGB888 before
    // it is held against the window's image.
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB888), window->image());
    // The bytes of velmux-cli thumbnail: one PNG writer for every program.
    const auto& shown = window->image();
    // The plain copy works because a row of 256 * 3 = 768 bytes is a multiple of four, so QImage
    // adds no padding at its end. A width without that property would need a copy row by row.
    const streams::rgb_picture picture{
        width, height, std::vector<std::uint8_t>(shown.constBits(), shown.constBits() + shown.sizeInBytes())};
    QVERIFY(velmux_test::read_file(p.dir.file("thumb.png")) == streams::encode_png(picture));

    // Never over the opened file.
    p.script.choose(p.path("movie.dpg"));
    p.script.run([&] { QTest::mouseClick(window->findChild<QPushButton*>("cmd_save"), Qt::LeftButton); });
    QVERIFY2(p.script.box_texts.back().contains("is the source, which is never overwritten"),
             qPrintable(p.script.box_texts.back()));
    // The message alone would not prove that nothing was written, so the file on disk is compared
    // with what was opened.
    QCOMPARE(velmux_test::read_file(p.dir.file("movie.dpg")), p.content);
}

void thumbnail_ui_test::filesWithoutAThumbnailAreTold_data()
{
    // The rows cover a thumbnail one byte short, one missing entirely, a wrong tag before a
    // complete one, and a complete one in a file that changed. The byte counts follow from the
    // offset: 52 + 98303 = 98355.
    QTest::addColumn<int>("kept");     // thumbnail bytes left in the file; -1: the tag is wrong
    QTest::addColumn<bool>("changed"); // the file is written again after it was opened
    QTest::addColumn<QString>("told");
    QTest::newRow("ends inside the thumbnail")
        << 98303 << false << "ends after 98355 bytes, inside its thumbnail of 98304 bytes at offset 52";
    QTest::newRow("ends after the extra header")
        << 0 << false << "ends after 52 bytes, inside its thumbnail of 98304 bytes at offset 52";
    QTest::newRow("no THM0 tag") << -1 << false
                                 << "has the tag \"THM1\" before its thumbnail, not \"THM0\", so no thumbnail is "
                                    "known to follow it";
    QTest::newRow("changed since it was opened")
        << static_cast<int>(thumbnail_bytes) << true << "has changed on disk since it was opened";
}

void thumbnail_ui_test::filesWithoutAThumbnailAreTold()
{
    QFETCH(int, kept);
    QFETCH(bool, changed);
    QFETCH(QString, told);
    program p;
    // A negative `kept` must not reach the cast, where -1 would turn into a huge size; it stands
    // for a complete file.
    auto file = version4_file(kept < 0 ? thumbnail_bytes : static_cast<std::size_t>(kept));
    if (kept < 0) {
        // The last letter of the tag, at offset 51, so that the file reads "THM1" with all the
        // pixels still behind it.
        file[36 + 15] = '1';
    }
    p.open(file);
    // This has to follow the opening. The added byte goes at the end and leaves tag and thumbnail
    // as they were, so only the change itself can be the reason for the message.
    if (changed) {
        file.push_back(0);
        velmux_test::write_file(p.dir.file("movie.dpg"), file);
    }
    // The trigger runs inside the script because it brings up a message box, which the script has
    // to record and answer.
    p.script.run([&] { p.trigger("mnu_plugins", "mnu_plugins_thumbnail"); });
    QCOMPARE(sightings(p.script.seen), QStringList({"box: I\\O Error  (window enabled)"}));
    QVERIFY2(p.script.box_texts.back().contains(told), qPrintable(p.script.box_texts.back()));
    QVERIFY(p.window.findChild<frm_thumbnail*>() == nullptr);
}

void thumbnail_ui_test::offeredForVersion4Only()
{
    program p;
    velmux_test::dpg_file_contents v2;
    v2.fields.version = '2';
    // The offsets agree with the parts: 36 bytes of header and 12 of extra header put the audio at
    // 48, and its 10 bytes put the video at 58.
    v2.fields.audio_offset = 48;
    v2.fields.audio_size = 10;
    v2.fields.video_offset = 58;
    v2.fields.video_size = 10;
    v2.extra_header = bytes(12);
    v2.audio = velmux_test::pattern(10, 3);
    v2.video = velmux_test::pattern(10, 4);
    p.open(v2);
    // Emits what Qt emits when a user opens the menu, so the entry's state is read as it would be
    // seen then.
    emit p.window.findChild<QMenu*>("mnu_plugins")->aboutToShow();
    auto* item = p.window.findChild<QAction*>("mnu_plugins_thumbnail");
    QCOMPARE(item->text(), QString("Thumbnail..."));
    QVERIFY(!item->isEnabled());

    // The same program now opens a version 4 file, and `item` is still the pointer found before,
    // so the entry must be switched on in place and not made anew.
    p.open(version4_file());
    emit p.window.findChild<QMenu*>("mnu_plugins")->aboutToShow();
    QVERIFY(item->isEnabled());
}

QTEST_MAIN(thumbnail_ui_test)
#include "thumbnail_ui_test.moc"
