// The tab's "Compare With..." command: the second table is loaded and compared on a worker
// thread while a progress box lets the user cancel; the result opens as a comparison tab.
#include <QFileInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "document/CompareFrameUn.h"
#include "document/FrameBusy.h"
#include "document/QvFrameUn.h"
#include "document/QvTableModel.h"
#include "foundation/MoxErrors.h"
#include "model/QvDocument.h"

using namespace lumo;

bool TQvFrame::RunInBackground(const QString& text, const std::function<void()>& work,
                               const std::function<void()>& cancel)
{
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    bool cancelled = false;
    {
        QProgressDialog box(text, "Cancel", 0, 0, this);
        box.setWindowTitle("Compare With");
        box.setModal(true);
        box.setMinimumDuration(0);
        box.setAutoClose(false);
        box.setAutoReset(false);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &box, [&] {
            if (done)
                box.accept();
        });
        connect(&box, &QProgressDialog::canceled, &box, [&] {
            cancelled = true;
            cancel();
        });
        poll.start(20);
        if (!done)
            box.exec();
    }
    worker.join(); // after a cancel the work stops at its next step
    if (error)
        std::rethrow_exception(error);
    return !cancelled;
}

void TQvFrame::CompareWithCmd()
{
    if (Busy() || FModel->columnCount() == 0)
        return;
    const QString other = AskOpenFileName();
    if (other.isEmpty())
        return;
    QString keyText;
    if (!AskText("Key Fields (empty: whole rows)", keyText))
        return;
    TDiffOptions options;
    for (const QString& k : keyText.split(',', Qt::SkipEmptyParts))
        if (!k.trimmed().isEmpty())
            options.Keys.push_back(k.trimmed().toStdString());
    options.MaxDifferences = 10'000; // all are counted; this many are shown
    std::atomic<bool> cancel{false};
    options.Cancel = &cancel;

    // Nothing may change this table while the worker reads it: no background count left to
    // land, no command, no queued load.
    FDoc->DD().WaitForTasks();
    const TFrameBusy busy(FBusy);
    auto second = std::make_unique<TQvDocument>();
    second->TextOptions = FDoc->TextOptions; // a text file compared reads as this tab's would
    TTableDiff diff;
    std::shared_ptr<TDiffRows> rows;
    try {
        const bool finished = RunInBackground(
            QString("Comparing with %1...").arg(QFileInfo(other).fileName()),
            [&] {
                second->LoadData(other.toStdString(), false);
                diff = CompareTables(FDoc->DD(), second->DD(), options);
                if (!diff.Cancelled)
                    rows = std::make_shared<TDiffRows>(AlignDifferences(diff, FDoc->DD(), second->DD()));
            },
            [&] {
                cancel = true;
                second->CancelLoad();
            });
        if (!finished || diff.Cancelled || !rows)
            return;
        // Pages another program changed under a mapping were read as they are now: such a
        // comparison is not of either table as it was loaded.
        for (const auto& [doc, name] : {std::pair{FDoc.get(), Filename()}, std::pair{second.get(), other}})
            if (doc->TableMayMixVersions()) {
                ShowError(QString("%1 was changed by another program while it was read: the comparison may mix two "
                                  "versions of it")
                              .arg(name));
                return;
            }
    } catch (const ECancelled&) {
        return;
    } catch (const std::exception& e) {
        ShowError(QString("%1\n\n%2").arg(other, QString::fromUtf8(e.what())));
        return;
    }
    const QString mine = Filename().isEmpty() ? QString("Unknown") : Filename();
    emit comparisonReady(new TCompareFrame(mine, other, diff, rows, FDoc->PartiallyLoaded()));
}
