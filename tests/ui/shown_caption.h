#pragma once

#include <QString>

// A menu caption as the menu shows it: an ampersand only marks the letter of the Alt key, and "&&"
// shows one ampersand.
inline QString shown_caption(const QString& text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}
