#pragma once

// Blocking work for a view or the application state: run at low priority on Qt's shared pool
// (which the application waits for before it ends), its result handed to `done` on the main
// thread, and dropped when the owner (`alive`) is gone by then.

#include "ui/kit/pool_handoff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <memory>
#include <utility>

namespace velmo::ui {

template <class Work, class Done>
void runOffMainThread(std::weak_ptr<bool> alive, Work work, Done done) {
    auto* task =
        QRunnable::create([alive, work = std::move(work), done = std::move(done)]() mutable {
            takingOver();
            QThread::currentThread()->setPriority(QThread::LowPriority);
            auto result = work();
            QThread::currentThread()->setPriority(QThread::NormalPriority);
            if (alive.expired()) return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, done = std::move(done), result = std::move(result)]() mutable {
                    if (!alive.expired()) done(std::move(result));
                },
                Qt::QueuedConnection);
        });
    handingOver();
    QThreadPool::globalInstance()->start(task);
}

} // namespace velmo::ui
