#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QFont>

// The application's font as a platform theme sets the desktop's (DejaVu Sans at `point_size`), for as
// long as the object lives; the windows hear of the change through posted events, which it serves.
class application_font {
public:
    explicit application_font(int point_size) : saved_(QApplication::font())
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), point_size));
        QCoreApplication::processEvents();
    }
    ~application_font()
    {
        QApplication::setFont(saved_);
        QCoreApplication::processEvents();
    }
    application_font(const application_font&) = delete;
    application_font& operator=(const application_font&) = delete;

private:
    QFont saved_;
};
