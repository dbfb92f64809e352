#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <array>
#include <windows.h>
#endif

namespace preview {

QString program_directory()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString Get_ShortPathName(const QString& path)
{
#ifdef Q_OS_WIN
    constexpr DWORD capacity = 164;
    std::array<wchar_t, capacity + 1> buffer{};
    const auto wide = QDir::toNativeSeparators(path).toStdWString();
    const DWORD length = GetShortPathNameW(wide.c_str(), buffer.data(), capacity);
    if (length == 0 || length > capacity) {
        return path;
    }
    return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(length));
#else
    return path;
#endif
}

QString cache_file_path(const QString& program_directory, QLatin1String name)
{
    return program_directory + QDir::separator() + cache_folder + QDir::separator() + name;
}

QString player_program(const QString& directory)
{
#ifdef Q_OS_WIN
    return directory + QLatin1String("\\mplayer.exe");
#else
    QString beside_program = directory + QLatin1String("/mplayer");
    const QFileInfo local(beside_program);
    if (local.isFile() && local.isExecutable()) {
        return beside_program;
    }
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("mplayer"));
    return on_path.isEmpty() ? beside_program : on_path;
#endif
}

} // namespace preview
