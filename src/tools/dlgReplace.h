#pragma once
// The grid replace dialog "Replace text": the search dialog with the replacement and its list.
#include "tools/dlgSearch.h"

class TqReplaceDialog : public TqSearchDialog {
    Q_OBJECT
public:
    explicit TqReplaceDialog(QWidget* parent = nullptr, QSettings* store = nullptr);
    QString ReplaceText() const;
    QComboBox* cbReplaceText;
    void accept() override;

protected:
    void ReadState() override;
    void WriteState() override;
};
