/*
 * Each public call wraps its work in a lambda that request() numbers and queues to the watcher's
 * thread, so the caller does not wait for it. There the work runs, and caught_up is then emitted
 * with the same number. Once the thread has started, the watcher's methods are called from that
 * thread alone, and its change signals come back queued.
 */
#include "library_watcher.h"

#include <QFileSystemWatcher>

#include <functional>

library_watcher::library_watcher(QObject* parent) : QObject(parent), watcher_(new QFileSystemWatcher)
{
    thread_.setObjectName(QStringLiteral("library watcher"));
    // This works because the watcher was made without a parent: Qt refuses to move an object that
    // has one.
    watcher_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, watcher_, &QObject::deleteLater);
    // Across the threads: heard on this object's thread, the window's.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &library_watcher::directory_changed);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &library_watcher::file_changed);
    thread_.start();
}

library_watcher::~library_watcher()
{
    thread_.quit();
    // Queued lambdas use this object, and destroying a QThread that still runs aborts the program,
    // so the thread must have ended before the members go.
    thread_.wait();
}

int library_watcher::request(const std::function<void(QFileSystemWatcher&)>& work)
{
    const int number = ++requests_;
    QMetaObject::invokeMethod(watcher_, [this, work, number] {
        work(*watcher_);
        emit caught_up(number);
    });
    return number;
}

int library_watcher::watch(const QStringList& paths)
{
    return request([paths](QFileSystemWatcher& watcher) {
        if (!paths.isEmpty()) {
            watcher.addPaths(paths);
        }
    });
}

int library_watcher::unwatch(const QStringList& paths)
{
    return request([paths](QFileSystemWatcher& watcher) {
        // A folder removed is no longer watched already.
        QStringList watched;
        const QStringList folders = watcher.directories();
        for (const auto& path : paths) {
            if (folders.contains(path)) {
                watched << path;
            }
        }
        // Qt prints a warning when it is given an empty list.
        if (!watched.isEmpty()) {
            watcher.removePaths(watched);
        }
    });
}

int library_watcher::clear()
{
    return request([](QFileSystemWatcher& watcher) {
        const QStringList watched = watcher.files() + watcher.directories();
        if (!watched.isEmpty()) {
            watcher.removePaths(watched);
        }
    });
}
