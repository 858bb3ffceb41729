#pragma once
// "Generate Load Statement": the statement in an editor the user may change before it goes to
// the clipboard.
#include "guishared/DgUn.h"

class TTextEditorFrame;

class TLoadStatementFrm : public TDlgFrm {
    Q_OBJECT
public:
    explicit TLoadStatementFrm(QWidget* parent = nullptr, QSettings* store = nullptr);

    void SetStatement(const QString& text);
    // The editor's text, its lines ended by CR LF as QlikView's script editor has them.
    QString Statement() const;

    TTextEditorFrame* se;
};
