#pragma once

#include <QObject>
#include <QStringList>
#include <QThread>

#include <functional>

class QFileSystemWatcher;

// The library window's watch on its folder and files, kept on a thread of its own: Qt keeps the
// watched paths in a list that every added path is looked up in, so watching ten thousand files costs
// time that grows with the files already watched, which the window's thread would spend in a stall
// per batch. Requests are carried out in the order they were made; caught_up tells which was done last.
class library_watcher : public QObject {
    Q_OBJECT

public:
    explicit library_watcher(QObject* parent = nullptr);
    ~library_watcher() override;

    // Each returns its request's number, which caught_up names once it has been carried out.
    int watch(const QStringList& paths);
    int unwatch(const QStringList& paths);
    int clear();

signals:
    void directory_changed(const QString& path);
    void file_changed(const QString& path);
    void caught_up(int request);

private:
    int request(const std::function<void(QFileSystemWatcher&)>& work);

    QThread thread_;
    QFileSystemWatcher* watcher_; // lives on thread_, deleted there when it ends
    int requests_ = 0;
};
