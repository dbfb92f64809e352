/*
 * Locates what the preview needs around the running program: the folder for the cache files and a
 * player to start. On Windows both are looked for beside the program only; elsewhere each search
 * has fallbacks, tried in a fixed order. Nothing is remembered between calls, so each one looks at
 * the disk afresh.
 */
#include "platform.h"

#include "cache_store.h"

#include "outcomes/outcome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace preview {

QString program_directory()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString Get_ShortPathName(const QString& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(player_text::Get_ShortPathName(QDir::toNativeSeparators(path).toStdWString()));
#else
    return path;
#endif
}

QString cache_file_path(const QString& folder, QLatin1String name)
{
    return folder + QDir::separator() + name;
}

io::io_status choose_cache_folder(const QString& program_directory, QString& folder)
{
    const QString beside_program = program_directory + QDir::separator() + cache_folder;
    // Set before any check, so that after a failure the caller still holds the path that was
    // tried.
    folder = beside_program;
#ifdef Q_OS_WIN
    // The player's command line names the program's folder, so the cache can live nowhere else.
    if (!QFileInfo(beside_program).isDir()) {
        return outcomes::failure(outcomes::kind::cannot_open, beside_program.toStdString(),
                                 std::make_error_code(std::errc::no_such_file_or_directory));
    }
    return std::nullopt;
#else
    if (QFileInfo(beside_program).isDir()) {
        return std::nullopt;
    }
    const auto per_user = per_user_cache_folder();
    if (per_user.empty()) {
        // No home folder at all: the folder beside the program is the one place left, and it is missing.
        return outcomes::failure(outcomes::kind::cannot_open, beside_program.toStdString(),
                                 std::make_error_code(std::errc::no_such_file_or_directory));
    }
    folder = QString::fromStdString(per_user);
    // `folder` already names the path when this fails, so only the returned status tells whether
    // it can be used.
    return make_private_folder(per_user);
#endif
}

namespace {

bool is_program(const QString& path)
{
    const QFileInfo file(path);
    // Directories usually carry the execute permission too, so that test alone would accept a
    // folder named "mplayer".
    return file.isFile() && file.isExecutable();
}

} // namespace

player_choice find_player(const QString& directory)
{
#ifdef Q_OS_WIN
    const QString beside_program = directory + QLatin1String("\\mplayer.exe");
    return {QFileInfo(beside_program).isFile() ? beside_program : QString(), player_kind::mplayer};
#else
    const QString beside_program = directory + QLatin1String("/mplayer");
    if (is_program(beside_program)) {
        return {beside_program, player_kind::mplayer};
    }
    if (const auto on_path = QStandardPaths::findExecutable(QStringLiteral("mplayer")); !on_path.isEmpty()) {
        return {on_path, player_kind::mplayer};
    }
    // With mpv missing as well, the program is empty while the kind still says mpv: callers must
    // test `program`, not `kind`.
    return {QStandardPaths::findExecutable(QStringLiteral("mpv")), player_kind::mpv};
#endif
}

} // namespace preview
