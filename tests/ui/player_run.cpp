// The player window on one file, as a program of its own so that a test can measure its memory and see
// it survive: opens the file, waits for the first picture or the end of the pictures, goes to the last
// picture (End), waits again, closes the window and prints what the window showed and told each time:
//   player_run FILE
// Exit code 0 when the window opened, 2 when the file was refused (the refusal printed).

#include "outcomes/words.h"
#include "streams/player_streams.h"
#include "ui/frm_player.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

namespace {

// Until a picture is shown or nothing more comes.
bool settled(frm_player& window, QSignalSpy& shown)
{
    return QTest::qWaitFor([&] { return !shown.isEmpty() || window.video_ended(); }, 120000);
}

QString status_of(const frm_player& window)
{
    const auto* status = window.findChild<QLabel*>(QStringLiteral("status"));
    return status != nullptr ? status->text() : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: player_run FILE\n", stderr);
        return 1;
    }
    auto opened = streams::open_player_streams(argv[1]);
    if (!opened.streams) {
        std::printf("refused: %s\n", outcomes::line(*opened.failure).c_str());
        return 2;
    }
    int code = 0;
    {
        frm_player window(std::move(*opened.streams), QStringLiteral("crafted"), frm_player::sound::none);
        QSignalSpy shown(&window, &frm_player::picture_shown);
        window.show();
        if (!settled(window, shown)) {
            std::puts("no picture and no end within two minutes");
            code = 3;
        }
        std::printf("first shown: %lld\n", static_cast<long long>(window.shown_frame()));
        std::printf("first status: %s\n", status_of(window).toUtf8().constData());
        shown.clear();
        QTest::keyClick(&window, Qt::Key_End);
        if (!settled(window, shown)) {
            std::puts("no picture and no end within two minutes of End");
            code = 3;
        }
        std::printf("shown: %lld\n", static_cast<long long>(window.shown_frame()));
        std::printf("status: %s\n", status_of(window).toUtf8().constData());
    }
    return code;
}
