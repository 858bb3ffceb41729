#include "guishared/LoadQueue.h"

#include <QApplication>
#include <QMetaObject>
#include <QTimer>

TLoadQueue& TLoadQueue::Instance()
{
    static TLoadQueue queue;
    return queue;
}

void TLoadQueue::Post(std::function<void()> job, QObject* owner)
{
    FJobs.push_back(TJob{std::move(job), owner, owner != nullptr});
    Schedule();
}

void TLoadQueue::Drop(const QObject* owner)
{
    std::erase_if(FJobs, [owner](const TJob& j) { return j.bound && j.owner == owner; });
}

void TLoadQueue::Schedule()
{
    if (FScheduled)
        return;
    FScheduled = true;
    QMetaObject::invokeMethod(this, &TLoadQueue::RunNext, Qt::QueuedConnection);
}

void TLoadQueue::RunNext()
{
    FScheduled = false;
    // Called from inside a busy command's event pumping: the end of that command schedules again.
    if (FRunning || FBusy > 0)
        return;
    // A modal dialog runs its own event loop inside a command that may hold the table a load
    // would replace (a search about to mark it, a comparison reading it): loads wait until it is
    // closed.
    if (!FJobs.empty() && QApplication::activeModalWidget()) {
        QTimer::singleShot(50, this, &TLoadQueue::Schedule);
        return;
    }
    while (!FJobs.empty()) {
        TJob job = std::move(FJobs.front());
        FJobs.pop_front();
        if (job.bound && !job.owner)
            continue;
        FRunning = true;
        struct Done {
            bool& running;
            ~Done() { running = false; }
        } done{FRunning};
        job.run();
        break;
    }
    if (!FJobs.empty())
        Schedule();
    else if (!FRunning && FBusy == 0)
        emit idle();
}

TLoadQueue::TBusy::TBusy() { ++Instance().FBusy; }

TLoadQueue::TBusy::~TBusy()
{
    TLoadQueue& q = Instance();
    if (--q.FBusy == 0)
        q.Schedule();
}
