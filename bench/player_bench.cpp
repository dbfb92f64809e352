// The player window offscreen, without a sound device (its pictures then run on the system clock):
//
//   velmux_player_bench start <dpg file>          milliseconds from opening the window (and so its
//                                                 decoder) and Play to the first picture shown
//   velmux_player_bench play <dpg file> <seconds> CPU time over wall time while the window plays, in
//                                                 percent of one core
//   velmux_player_bench seek <dpg file>           milliseconds of an exact seek to the middle picture,
//                                                 from the seek to the picture shown
//   velmux_player_bench sync <dpg file> <seconds> decodes the file's first seconds through the core and
//                                                 prints the largest distance between each beep's start
//                                                 in the sound and its picture's time, in frame periods
//
// bench/player.sh makes the files and runs each mode as a process of its own.

#include "media/player_decoder.h"
#include "outcomes/words.h"
#include "ui/frm_player.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/resource.h>

namespace {

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

streams::player_streams streams_of(const char* path)
{
    auto opened = streams::open_player_streams(path);
    if (!opened.streams) {
        std::fprintf(stderr, "%s\n", outcomes::line(*opened.failure).c_str());
        std::exit(1);
    }
    return std::move(*opened.streams);
}

// Runs the event loop until the window shows the picture `number` (any picture for -1).
void wait_for(frm_player& window, qint64 number)
{
    QEventLoop loop;
    const auto connection = QObject::connect(&window, &frm_player::picture_shown, &loop, [&](qint64 shown) {
        if (number < 0 || shown == number) {
            loop.quit();
        }
    });
    loop.exec();
    QObject::disconnect(connection);
}

int beeps(const char* path, double seconds)
{
    const auto streams = streams_of(path);
    media::player_decoder decoder(streams);
    const double period = 256.0 / streams.fps_field;
    double worst = 0;
    bool silent = true;
    std::int64_t quiet = 0;
    std::int64_t count = 0;
    while (const auto chunk = decoder.next_audio(true)) {
        if (chunk->first_sample > seconds * chunk->sample_rate) {
            break;
        }
        for (std::size_t i = 0; i < chunk->samples.size(); i += static_cast<std::size_t>(chunk->channels)) {
            const bool loud = std::abs(chunk->samples[i]) > 8000;
            if (loud && silent) {
                // Beeps start on frames 3 modulo 10 of the picture's own rate.
                const double at =
                    static_cast<double>(chunk->first_sample + static_cast<std::int64_t>(i) / chunk->channels) /
                    chunk->sample_rate;
                const auto frame = 10 * std::llround((at / period - 3) / 10) + 3;
                worst = std::max(worst, std::abs(at - streams.time_of(frame)) / period);
                ++count;
            }
            quiet = loud ? 0 : quiet + 1;
            silent = loud ? false : silent || quiet > chunk->sample_rate / 100;
        }
        // The pictures are not needed: drop them so that the sound goes on.
        while (decoder.next_picture(false)) {
        }
    }
    std::printf("%lld beeps, largest distance %.3f frame periods\n", static_cast<long long>(count), worst);
    return worst < 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmux_player_bench start|play|seek|sync <dpg file> [seconds]\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "sync") {
        return beeps(argv[2], argc > 3 ? std::atof(argv[3]) : 600);
    }
    QApplication application(argc, argv);
    QElapsedTimer timer;
    timer.start();
    frm_player window(streams_of(argv[2]), QStringLiteral("bench"), frm_player::sound::none);
    window.show();
    if (mode == "start") {
        window.play();
        wait_for(window, -1);
        std::printf("%.1f\n", timer.nsecsElapsed() / 1e6);
        return 0;
    }
    wait_for(window, 0);
    if (mode == "play") {
        const double seconds = argc > 3 ? std::atof(argv[3]) : 20;
        const double cpu = cpu_seconds();
        timer.restart();
        window.play();
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        std::printf("%.1f\n", 100 * (cpu_seconds() - cpu) / (timer.nsecsElapsed() / 1e9));
        return 0;
    }
    if (mode == "seek") {
        const auto streams = streams_of(argv[2]);
        const auto target = streams.frames_total / 2;
        timer.restart();
        window.seek_to(target, media::seek_mode::exact);
        wait_for(window, target);
        std::printf("%.1f\n", timer.nsecsElapsed() / 1e6);
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
