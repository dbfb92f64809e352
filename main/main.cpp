#include "dpg/mod_dpg.h"
#include "ui/frm_main.h"
#include "ui/qt_dialog_service.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    qt_dialog_service dialogs;
    dpg::mod_dpg dpg(dialogs);
    frm_main window(dpg);
    dialogs.set_main_window(&window);
    window.show();
    return QApplication::exec();
}
