#include "value_labels.h"

#include <QLabel>
#include <QPalette>

void paint_value_labels(QWidget* window)
{
    const QColor dark_blue(0, 0, 192);
    for (const QLabel* caption : window->findChildren<QLabel*>()) {
        auto* value = qobject_cast<QLabel*>(caption->buddy());
        if (value == nullptr) {
            continue;
        }
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, dark_blue);
        value->setPalette(palette);
        value->setAutoFillBackground(false);
    }
}
