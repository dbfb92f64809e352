#pragma once

#include <QString>

#include <string>
#include <string_view>

// The one bridge between Qt's strings and the core's: the core's texts and paths are UTF-8.
inline QString from_utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string to_utf8(const QString& text)
{
    return text.toStdString();
}
