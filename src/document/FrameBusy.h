#pragma once
// Marks a tab busy for a long command that lets events in: the tab's commands wait, no queued
// file opens, and the progress bar (when given) is filled at the end.
#include <QProgressBar>

#include "guishared/LoadQueue.h"

struct TFrameBusy {
    bool& flag;
    QProgressBar* bar;
    TLoadQueue::TBusy queueWaits;
    explicit TFrameBusy(bool& f, QProgressBar* b = nullptr) : flag(f), bar(b) { flag = true; }
    ~TFrameBusy()
    {
        flag = false;
        if (bar)
            bar->setValue(bar->maximum());
    }
    TFrameBusy(const TFrameBusy&) = delete;
    TFrameBusy& operator=(const TFrameBusy&) = delete;
};
