#pragma once
// What the widget tests share: the test data, a frame whose dialogs answer from the test.
#include <QApplication>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QtTest>

#include "document/QvFrameUn.h"
#include "document/QvTableModel.h"
#include "guishared/LoadQueue.h"
#include "guishared/LumoSettings.h"

#ifndef LUMO_TESTDATA
#error LUMO_TESTDATA must name the shared test data folder
#endif

namespace {
// The cell editor the grid opened.
inline QLineEdit* OpenEditor(QAbstractItemView* grid)
{
    for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            return e;
    return nullptr;
}

inline QString Data(const char* name) { return QString(LUMO_TESTDATA) + "/" + name; }

// Files open from the window's queue after the command that asked: wait for them.
inline void Settle() { QTRY_VERIFY_WITH_TIMEOUT(!TLoadQueue::Instance().Pending(), 60000); }

// A frame whose dialogs answer from the test.
struct Frame {
    TLumoOptions options;
    TQvFrame frame{&options};
    QStringList errors;
    QStringList questions;
    bool yes = true;
    QString saveName;
    int saveFilter = 0;

    Frame()
    {
        options.AutoFormatGrid = true;
        options.PartialLoad = false;
        frame.tbPartial->setChecked(false);
        frame.ShowError = [this](const QString& m) { errors << m; };
        frame.AskYesNo = [this](const QString& q) {
            questions << q;
            return yes;
        };
        frame.AskSaveChanges = [this](const QString& q) {
            questions << q;
            return yes ? saDiscard : saCancel;
        };
        frame.AskSaveFileName = [this](int& f) {
            f = saveFilter;
            return saveName;
        };
        frame.resize(900, 600);
        frame.show();
        QApplication::setActiveWindow(&frame);
        QVERIFY(QTest::qWaitForWindowActive(&frame));
    }
    TQvTableModel& model() { return *frame.Model(); }
    QString cell(int r, int c) { return model().data(model().index(r, c)).toString(); }
    QString header(int c) { return model().headerData(c, Qt::Horizontal).toString(); }
};
} // namespace
