/*
 * Builds the frame shared by the dialogs and carries its position, and on request its size, from
 * one showing to the next. The constructor stacks an empty client panel over a fixed bottom bar
 * and wires the two buttons. Showing evens out the toolbars and then restores the geometry;
 * closing by either button passes through done(), which saves it under the same path. Without a
 * store, nothing is restored or saved.
 */
#include "guishared/DgUn.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QToolBar>
#include <QVBoxLayout>

TDlgFrm::TDlgFrm(QWidget* parent, QSettings* placementStore, const QString& storagePath)
    : QDialog(parent), FStore(placementStore), FPath(storagePath)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FClient = new QWidget(this);
    FClient->setObjectName("ClientPanel");
    layout->addWidget(FClient, 1);
    auto* bar = new QWidget(this);
    bar->setObjectName("BottomBar");
    bar->setFixedHeight(41);
    FBottom = new QHBoxLayout(bar);
    FBottom->setContentsMargins(8, 6, 8, 6);
    // The stretch comes before the buttons and pushes them to the right edge.
    FBottom->addStretch(1);
    FOK = new QPushButton("OK", bar);
    FOK->setObjectName("OKBtn");
    FCancel = new QPushButton("Cancel", bar);
    FCancel->setObjectName("CancelBtn");
    for (QPushButton* b : {FOK, FCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        FBottom->addWidget(b);
    }
    layout->addWidget(bar);
    connect(FOK, &QPushButton::clicked, this, [this] {
        if (OKBtnClick)
            OKBtnClick();
        accept();
    });
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TDlgFrm::keyPressEvent(QKeyEvent* event)
{
    // Enter is handled here and not passed on: with a handler set, the dialog stays open unless
    // the handler closes it, unlike a click on OK, which accepts afterwards.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (OKBtnClick)
            OKBtnClick();
        else
            accept();
        return;
    }
    QDialog::keyPressEvent(event); // Esc: reject
}

void TDlgFrm::NormaliseToolbars()
{
    // The same toolbar height in every dialog: a panel that holds only toolbars 30 px, each
    // toolbar 28 px, the controls on it 24 px.
    for (QToolBar* bar : findChildren<QToolBar*>()) {
        bar->setFixedHeight(28);
        for (QWidget* control : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            control->setFixedHeight(24);
        QWidget* dock = bar->parentWidget();
        // These two hold more than toolbars, and a fixed height would squash the whole dialog.
        if (!dock || dock == this || dock == FClient)
            continue;
        const QList<QWidget*> held = dock->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // The list holds at least the toolbar itself, so it is never empty; one other widget
        // beside it leaves the panel's height alone.
        if (std::all_of(held.begin(), held.end(), [](QWidget* w) { return qobject_cast<QToolBar*>(w); }))
            dock->setFixedHeight(30);
    }
}

void TDlgFrm::showEvent(QShowEvent* event)
{
    NormaliseToolbars();
    if (FStore) {
        const QVariant pos = FStore->value(FPath + "/Position");
        if (pos.isValid())
            move(pos.toPoint());
        const QVariant size = FStore->value(FPath + "/Size");
        // StoreSize has to be set before the dialog shows for a saved size to apply.
        if (StoreSize && size.isValid())
            resize(size.toSize());
    }
    QDialog::showEvent(event);
}

void TDlgFrm::done(int result)
{
    if (FStore) {
        FStore->setValue(FPath + "/Position", pos());
        if (StoreSize)
            FStore->setValue(FPath + "/Size", size());
        FStore->sync();
    }
    QDialog::done(result);
}
