#include "metadata/LoadStatementFrmUn.h"

#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "tools/TextEditorFrameUn.h"

TLoadStatementFrm::TLoadStatementFrm(QWidget* parent, QSettings* store) : TDlgFrm(parent, store, "DlgFrm")
{
    setWindowTitle("Generate Load Statement");
    setObjectName("LoadStatementFrm");
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(Client());
    layout->setContentsMargins(0, 0, 0, 0);
    se = new TTextEditorFrame(Client());
    se->setObjectName("se");
    se->tbOpen->setVisible(false); // the toolbar button and the menu item
    layout->addWidget(se);
    OKBtn()->setText("Copy to Clipboard");
    // Enter belongs to the editor; only the button copies.
    OKBtn()->setAutoDefault(false);
    resize(640, 480);
}

void TLoadStatementFrm::SetStatement(const QString& text) { se->smEditor->setText(text); }

QString TLoadStatementFrm::Statement() const
{
    // Lines typed in the editor end the way the platform's do; the statement keeps CR LF.
    QString text = se->smEditor->text();
    return text.replace(QRegularExpression("\r\n|\r|\n"), "\r\n");
}
