#include "command_line.h"

#include "flow/mod_dpg.h"
#include "io/temporary_files.h"
#include "ui/frm_main.h"
#include "ui/qt_dialog_service.h"
#include "ui/window_place.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// What Qt says while the application object connects to the display, held back: when there is no
// display Qt says it in three paragraphs about platform plugins and then aborts (exit 134), where a
// terminal should see one line and exit 1. Said as usual once the connection is made.
struct held_message {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<held_message> held_messages;

void hold_message(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
        std::cerr << velmux_main::no_display_line(display ? display : "", wayland_display ? wayland_display : "")
                  << std::flush;
        std::_Exit(1);
    }
    held_messages.push_back({type, context.category ? context.category : "", text});
}

void say_held_messages()
{
    qInstallMessageHandler(nullptr);
    for (const auto& message : held_messages) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
    held_messages.clear();
}

std::vector<std::string> arguments_of(int argc, char* argv[])
{
    return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

} // namespace

int main(int argc, char* argv[])
{
    using velmux_main::command_line;
    // Before the application object, which needs a display.
    const command_line early = velmux_main::parse_command_line(arguments_of(argc, argv));
    if (early.what == command_line::action::help) {
        std::cout << velmux_main::usage_text();
        return 0;
    }
    if (early.what == command_line::action::version) {
        std::cout << velmux_main::version_text();
        return 0;
    }

    qInstallMessageHandler(hold_message);
    QApplication app(argc, argv);
    say_held_messages();
    QApplication::setOrganizationName(QStringLiteral("velmux"));
    QApplication::setApplicationName(QStringLiteral("velmux"));
    QApplication::setDesktopFileName(QStringLiteral("velmux"));

    // Qt has taken its own options out of argv by now.
    const command_line options = velmux_main::parse_command_line(arguments_of(argc, argv));
    if (options.what == command_line::action::usage_error) {
        std::cerr << "velmux: " << options.error << "\nTry 'velmux --help' for more information.\n";
        return 1;
    }

    // A window started from a terminal and stopped with Ctrl+C leaves no half-written file either.
    io::remove_temporaries_on_signals();
    qt_dialog_service dialogs;
    flow::mod_dpg dpg(dialogs);
    frm_main window(dpg);
    dialogs.set_main_window(&window);
    restore_window_place(window);
    window.show();
    if (!options.file.empty()) {
        // Once the window is up, so that a message about the file has a window to stand over.
        // A folder opens the library window on it.
        QTimer::singleShot(0, &window,
                           [&window, path = velmux_main::full_path(options.file)] { window.open_given_path(path); });
    }
    const int result = QApplication::exec();
    save_window_place(window);
    return result;
}
