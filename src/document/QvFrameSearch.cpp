// Search and replace in a tab: values are marked in their dictionaries, then the walk moves
// from marked cell to marked cell in reading order.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <optional>

#include "document/QvFrameUn.h"
#include "document/QvGridView.h"
#include "document/QvTableModel.h"
#include "guishared/LoadQueue.h"
#include "guishared/LumoSettings.h"
#include "model/ValueSearch.h"
#include "tools/dlgConfirmReplace.h"
#include "tools/dlgReplace.h"
#include "tools/dlgSearch.h"

using namespace lumo;

namespace {
// A search of a partial load says which rows it covered.
QString SearchStatus(const QString& status, const QString& partialNote)
{
    return partialNote.isEmpty() ? status : QString("%1 (searched the %2)").arg(status, partialNote);
}
} // namespace

TConfirmReplaceDialog& TQvFrame::ConfirmDialog()
{
    static TConfirmReplaceDialog* dialog = new TConfirmReplaceDialog(nullptr);
    return *dialog;
}

void TQvFrame::RepeatSearchCmd()
{
    if (LoadingData())
        return;
    if (!FEverSearched) {
        RunSearchDialog(false);
        return;
    }
    FindNextMarked();
}

void TQvFrame::RunSearchDialog(bool replace)
{
    if (LoadingData())
        return;
    FReplace = replace;
    FStartY = 0;
    FStartX = 0;
    FFoundX = 0;
    FFoundY = 0;
    QSettings* store = FSettings ? &FSettings->Ini() : nullptr;
    std::unique_ptr<TqSearchDialog> dialog;
    TqReplaceDialog* replaceDialog = nullptr;
    if (replace) {
        auto* r = new TqReplaceDialog(this, store);
        replaceDialog = r;
        dialog.reset(r);
        if (!FReplaceWIth.isEmpty())
            r->cbReplaceText->setCurrentText(FReplaceWIth);
    } else {
        dialog = std::make_unique<TqSearchDialog>(this, store);
        FReplaceWIth.clear();
    }
    TDatArray& dd = FDoc->DD();
    QComboBox* fields = dialog->cbFieldName;
    fields->clear();
    fields->addItem("All");
    for (int32_t c = 0; c < dd.FieldsCount(); ++c)
        fields->addItem(QString::fromStdString(dd.FieldName(c)));
    fields->setCurrentIndex(0);
    for (int i = 0; i < fields->count(); ++i)
        if (fields->itemText(i).compare(FSearchField, Qt::CaseInsensitive) == 0) {
            fields->setCurrentIndex(i);
            break;
        }
    if (ExecSearchDialog(*dialog) != QDialog::Accepted)
        return;
    // A blank text is no pattern: say so instead of searching for nothing.
    const QString text = dialog->SearchText();
    if (text.isEmpty()) {
        ShowError("Search string cannot be blank");
        return;
    }
    // The field list can be typed into: take the item the text names.
    int chosen = -1;
    for (int i = 0; i < fields->count() && chosen < 0; ++i)
        if (fields->itemText(i).compare(fields->currentText(), Qt::CaseInsensitive) == 0)
            chosen = i;
    if (chosen < 0) {
        ShowError(QString("There is no field \"%1\".").arg(fields->currentText()));
        return;
    }
    Panel(spStatus)->setText("Searching");
    Panel(spStatus)->repaint();
    const TSearchPattern pattern = MakeSearchPattern(text.toStdString(), dialog->CaseSensitive());
    FSearchField = fields->itemText(chosen);
    if (chosen >= 1) {
        dd.UnMarkAll();
        dd.MarkMatches(chosen - 1, pattern);
        FStartX = FEndX = chosen - 1;
    } else {
        FEndX = dd.FieldsCount() - 1;
        for (int32_t c = 0; c < dd.FieldsCount(); ++c)
            dd.MarkMatches(c, pattern);
    }
    Panel(spStatus)->setText(SearchStatus("Done!", PartialNote()));
    if (replace) {
        FReplaceWIth = replaceDialog->ReplaceText();
        // "Yes to all" answers the replace it was given in, not every later one.
        FAction = raCancel;
    }
    FFoundY = FStartY;
    FFoundX = FStartX;
    FindNextMarked();
    FGrid->viewport()->update();
    window()->activateWindow(); // F3 goes on from here, also where no window manager hands focus back
    FGrid->setFocus();
}

void TQvFrame::FindNextMarked()
{
    FEverSearched = true;
    TDatArray& dd = FDoc->DD();
    int64_t row = std::max(FFoundY, FStartY), col = std::max(FFoundX, FStartX);
    const int64_t endX = std::min<int64_t>(FEndX, dd.FieldsCount() - 1);
    int64_t lastReplaced = -1, lastReplacedCol = -1;
    struct Walking {
        bool& flag;
        explicit Walking(bool& f) : flag(f) { flag = true; }
        ~Walking() { flag = false; }
    } walking{FWalking};
    const TLoadQueue::TBusy busy; // the confirmation dialog lets events in
    // Each confirmed cell is a step of its own; the cells a "Yes to all" replaces are one.
    TEditHistory& history = FDoc->History();
    std::optional<TEditHistory::TGroup> replaceAll;
    bool found = false;
    while (dd.FindMarked(row, col, FStartX, endX, FModel->View().Rows())) {
        found = true;
        const bool ask = FReplace && FAction != raReplaceAll;
        if (!FReplace || ask)
            FGrid->setCurrentIndex(FModel->ViewIndex(row, int(col)));
        FFoundY = row;
        FFoundX = col + 1;
        if (ask) {
            TConfirmReplaceDialog& confirm = ConfirmDialog();
            confirm.PrepareShow(FReplaceWIth);
            const int answer = ExecConfirmReplace(confirm);
            if (answer == TConfirmReplaceDialog::mrCancel)
                break;
            if (answer == TConfirmReplaceDialog::mrNo) {
                ++col;
                continue;
            }
            FAction = answer == TConfirmReplaceDialog::mrYesToAll ? raReplaceAll : raReplace;
        }
        if (!FReplace) {
            Panel(spStatus)->setText(SearchStatus("Done!", PartialNote()));
            if (col >= endX) {
                FFoundY = row + 1;
                FFoundX = FStartX;
            }
            return;
        }
        try {
            if (FAction == raReplaceAll && !replaceAll)
                replaceAll.emplace(history, "Replace All");
            history.SetCellValue(FModel->TableRow(row), col, FReplaceWIth.toStdString());
        } catch (const std::exception& e) {
            // The cells replaced so far stay replaced.
            FGrid->setCurrentIndex(FModel->ViewIndex(row, int(col)));
            FGrid->viewport()->update();
            ShowError(QString::fromUtf8(e.what()));
            return;
        }
        FDoc->FModifiedData = true;
        SetEdited(true);
        lastReplaced = row;
        lastReplacedCol = col;
        ++col;
    }
    if (lastReplaced >= 0) {
        FGrid->setCurrentIndex(FModel->ViewIndex(lastReplaced, int(lastReplacedCol)));
        CurrentCellChanged();
    }
    FGrid->viewport()->update();
    if (!found) // none at all, or none after the last one found
        Panel(spStatus)->setText(SearchStatus("No match", PartialNote()));
    if (!FReplace) {
        // Nothing further: the next Repeat Search starts again at the top.
        FFoundY = FStartY;
        FFoundX = FStartX;
    }
}
