// The window's Video Stream > Extract against the core's extraction that velmux-cli runs, on one file.
//
//   velmux_window_bench make <dpg file> [MiB]      writes a DPG file with a 1 GiB video stream, or one
//                                                  of MiB mebibytes (at most 2047)
//   velmux_window_bench drop <file>                drops the file's pages from the page cache (cold source)
//   velmux_window_bench window <dpg file> <output> the real main window (offscreen or under Xvfb) runs
//                                                  Video Stream > Extract through the program's own
//                                                  dialog service, progress dialog and worker thread;
//                                                  only the save dialog answers by itself
//   velmux_window_bench dialog <dpg file> <output> the same with the program's own save dialog, the
//                                                  output typed into it and Save pressed
//   velmux_window_bench core <dpg file> <output>   dpg::extract_stream, as velmux-cli extract runs it
//
// Each mode that copies prints the seconds from the moment the output is chosen (the save dialog
// returns) until the output is in place (the closing message, or the core's return). bench/window.sh
// alternates the two, each run a process of its own with a cold source, and prints the medians.

#include "dpg/dpg_file.h"
#include "dpg/extract.h"
#include "flow/mod_dpg.h"
#include "ui/frm_main.h"
#include "ui/qt_dialog_service.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::int32_t audio_size = 4096;
constexpr std::int32_t header_size = 36;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void put_le32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

int make(const char* path, std::int64_t video_size)
{
    std::vector<unsigned char> header(header_size, 0);
    header[0] = 'D';
    header[1] = 'P';
    header[2] = 'G';
    header[3] = '0';
    put_le32(header, 8, 24 * 256);
    put_le32(header, 20, header_size);
    put_le32(header, 24, audio_size);
    put_le32(header, 28, header_size + audio_size);
    put_le32(header, 32, static_cast<std::uint32_t>(video_size));
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return 1;
    }
    std::fwrite(header.data(), 1, header.size(), file);
    std::mt19937_64 random(1);
    std::vector<std::uint64_t> block(1 << 17);
    std::int64_t left = audio_size + video_size;
    while (left > 0) {
        for (auto& word : block) {
            word = random();
        }
        const auto bytes = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size() * 8));
        std::fwrite(block.data(), 1, static_cast<std::size_t>(bytes), file);
        left -= bytes;
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

// Both modes start their copy this long after their process started (the script starts each right
// after it removed the previous output). On a virtual machine that hands memory freed a moment ago
// back to its host (virtio-balloon's free page reporting, two seconds after it is freed), a copy that
// starts later writes its page cache into memory the host must bring back page by page: the core's
// copy of 2 GB took 0.45 s at once and 0.9 to 3.5 s one to two seconds later. The window's copy starts
// only after the program has come up and its save dialog was answered, the core's at once; without a
// common start the two would not copy into the same memory.
constexpr std::chrono::milliseconds copy_starts{2500};
const auto process_start = clock_type::now();

void wait_for_copy_start()
{
    std::this_thread::sleep_until(process_start + copy_starts);
}

int drop(const char* path)
{
    const int file = ::open(path, O_RDONLY);
    if (file < 0) {
        return 1;
    }
    fdatasync(file);
    const int result = posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
    ::close(file);
    return result == 0 ? 0 : 1;
}

// The program's own dialog service; the save dialog answers with the output and the closing message
// marks the end of the copy. With `real_dialog` the program's own save dialog shows and the output is
// typed into it and Save pressed, as a user does; the time runs from the press.
class timed_dialogs : public qt_dialog_service {
public:
    timed_dialogs(std::string output, bool real_dialog) : output_(std::move(output)), real_dialog_(real_dialog)
    {
        set_native_file_dialogs(false);
    }

    flow::answer message_box(const std::string& prompt, const std::string& title, flow::buttons shown,
                             flow::icon) override
    {
        if (title.find("Error") != std::string::npos) {
            std::fprintf(stderr, "%s\n%s\n", title.c_str(), prompt.c_str());
            failed = true;
        } else if (prompt == "Video Stream successfully extracted.") {
            elapsed = seconds_since(chosen_);
        }
        // The command ends with its message, after its job has run.
        if (shown == flow::buttons::ok) {
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return shown == flow::buttons::yes_no ? flow::answer::yes : flow::answer::ok;
    }

    double elapsed = -1;
    bool failed = false;

protected:
    std::string run_file_dialog(file_dialog_kind kind, const flow::file_dialog_settings& settings) override
    {
        if (!real_dialog_) {
            wait_for_copy_start();
            chosen_ = clock_type::now();
            return output_;
        }
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* field = dialog != nullptr ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            auto* buttons = dialog != nullptr ? dialog->findChild<QDialogButtonBox*>() : nullptr;
            if (field == nullptr || buttons == nullptr) {
                return;
            }
            press.stop();
            field->setText(QString::fromStdString(output_));
            wait_for_copy_start();
            for (auto* button : buttons->buttons()) {
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                    chosen_ = clock_type::now();
                    button->click();
                    return;
                }
            }
        });
        // Once the dialog has been on screen a moment, as a user's typing takes.
        QTimer::singleShot(300, [&press] { press.start(10); });
        return qt_dialog_service::run_file_dialog(kind, settings);
    }

private:
    std::string output_;
    bool real_dialog_;
    clock_type::time_point chosen_;
};

int window(int argc, char* argv[], const std::string& source, const std::string& output, bool real_dialog)
{
    QApplication app(argc, argv);
    timed_dialogs dialogs(output, real_dialog);
    flow::mod_dpg module(dialogs);
    frm_main main_window(module);
    dialogs.set_main_window(&main_window);
    main_window.show();
    QTimer::singleShot(0, &main_window, [&] {
        main_window.open_given_path(source);
        module.extract_video();
    });
    QApplication::exec();
    if (dialogs.failed || dialogs.elapsed < 0) {
        return 1;
    }
    std::printf("%.3f\n", dialogs.elapsed);
    return 0;
}

int core(const std::string& source, const std::string& output)
{
    const auto opened = dpg::open_dpg(source);
    if (!opened.file) {
        return 1;
    }
    wait_for_copy_start();
    const auto start = clock_type::now();
    if (auto failure = dpg::extract_stream(*opened.file, dpg::stream_kind::video, output, {})) {
        return 1;
    }
    std::printf("%.3f\n", seconds_since(start));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && (argc == 3 || argc == 4)) {
        const std::int64_t mebibytes = argc == 4 ? std::atoll(argv[3]) : 1024;
        if (mebibytes <= 0 || mebibytes > 2047) {
            std::fprintf(stderr, "a DPG stream holds 1 to 2047 MiB\n");
            return 2;
        }
        return make(argv[2], mebibytes << 20);
    }
    if (mode == "drop" && argc == 3) {
        return drop(argv[2]);
    }
    if ((mode == "window" || mode == "dialog") && argc == 4) {
        return window(argc, argv, argv[2], argv[3], mode == "dialog");
    }
    if (mode == "core" && argc == 4) {
        return core(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: velmux_window_bench make DPG [MiB] | drop FILE | window|dialog|core DPG OUTPUT\n");
    return 2;
}
