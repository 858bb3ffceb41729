#pragma once
// Loading a file pumps the event loop so the window stays alive. A load started from inside an
// event handler (a socket's readyRead, a drop, a menu click) can therefore be re-entered by that
// handler's own clean-up: a socket freed under the load, a drop's data gone. So every file that
// reaches a window is opened from here instead: one queue, run from the top of the event loop,
// one job at a time, never while a load, save or search of any tab pumps events.
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>

class TLoadQueue : public QObject {
    Q_OBJECT
public:
    // The application's one queue.
    static TLoadQueue& Instance();

    // Runs job once the current handler has returned, nothing is busy and no modal dialog is
    // open. A job bound to an object (a tab) is dropped when that object is gone by then.
    void Post(std::function<void()> job, QObject* owner = nullptr);
    // Jobs waiting, and whether one runs now.
    bool Pending() const { return !FJobs.empty() || FRunning; }
    // Drops every waiting job (the window closes).
    void Clear() { FJobs.clear(); }
    // Drops the waiting jobs bound to owner: a tab that leaves the window is deleted later,
    // and a load of it run meanwhile would pump the events that delete it under the load.
    void Drop(const QObject* owner);
    bool Busy() const { return FBusy > 0; }

    // Marks a long command that pumps events (a load, a save, a search walk): while any is alive
    // no job starts, and when the last ends the queue goes on.
    class TBusy {
    public:
        TBusy();
        ~TBusy();
        TBusy(const TBusy&) = delete;
        TBusy& operator=(const TBusy&) = delete;
    };

signals:
    // The queue ran dry and nothing is busy: a close that waited may go on.
    void idle();

private:
    struct TJob {
        std::function<void()> run;
        QPointer<QObject> owner;
        bool bound;
    };
    void Schedule();
    void RunNext();

    std::deque<TJob> FJobs;
    int FBusy = 0;
    bool FRunning = false;
    bool FScheduled = false;
};
