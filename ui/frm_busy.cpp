#include "frm_busy.h"

#include "qt_text.h"

#include "ui_frm_busy.h"

#include "flow/window_texts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QScreen>

frm_busy::frm_busy(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::frm_busy>())
{
    ui->setupUi(this);
    setWindowTitle(from_utf8(flow::text::busy_caption));
    setFixedSize(size());
    move(screen()->availableGeometry().center() - rect().center());
}

frm_busy::~frm_busy() = default;

void frm_busy::show()
{
    QWidget::show();
}

void frm_busy::hide()
{
    QWidget::hide();
}

void frm_busy::set_caption(const QString& text)
{
    setWindowTitle(text);
}

void frm_busy::set_value(int value)
{
    ui->pb->setValue(value);
}

void frm_busy::repaint()
{
    QWidget::repaint();
    // A window shown a moment ago is on screen only once the window system's events are handled; the
    // stages that need no worker come in too quickly for the event loop to run in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void frm_busy::closeEvent(QCloseEvent* event)
{
    if (close_action_) {
        close_action_();
    }
    QWidget::closeEvent(event);
}
