#pragma once
// "Metadata": the table's header attributes, one row of statistics per field and the header XML
// of one document tab, and the LOAD statement for the table's file. The figures are the
// engine's, the same lumo-cli info shows.
#include <QString>
#include <functional>

#include "guishared/DgUn.h"
#include "qvd/QVDLib.h"

class QLabel;
class QPushButton;
class QTabWidget;
class TGridFrame;
class TLoadStatementFrm;
class TLumoSettings;
class TMemTable;
class TTextEditorFrame;
class TProfilePage;
class TLineagePage;
namespace lumo {
struct TTableProfile;
}

class TMetadataDlgFrm : public TDlgFrm {
    Q_OBJECT
public:
    // settings: where the dialog's placement and the product page's address are kept (may be null).
    explicit TMetadataDlgFrm(QWidget* parent = nullptr, TLumoSettings* settings = nullptr);

    // Set by the caller before Prepare.
    QString TableName;
    QString FileName;
    // Built by Prepare.
    QString LoadStatement;

    // Fills the pages and builds LoadStatement; the field counts must be up to date.
    void Prepare(const QString& XML, const lumo::TFP& FP, bool Modified, int RecordsCount);
    // Set before Prepare when the table holds only the first rows of its file, e.g. "first
    // 1,000 of 18,484 rows": the figures then say they cover those rows only.
    QString PartialNote;
    // Makes the table's profile; called the first time the "Profile" page shows (it reads every
    // field's counts, which takes a moment on a large table). Without it the page is hidden.
    std::function<lumo::TTableProfile()> ProfileSource;
    void GenerateLoadStatementBtnClick();

    // Where the product page's address is kept in the settings file; empty hides the button.
    static constexpr const char* ProductPageKey = "Links/MetadataProductPage";

    QTabWidget* PC;
    TGridFrame* GFFLD;
    TGridFrame* GFFM;
    TTextEditorFrame* XmlEditor;
    TProfilePage* ProfilePage;
    TLineagePage* LineagePage;
    TMemTable* FLD; // the fields
    TMemTable* FM;  // the header attributes
    QLabel* lbTotalRows;
    QPushButton* GenerateLoadStatementBtn;
    QPushButton* ProductPageBtn;

    // The statement dialog's modal showing and the message after copying, replaceable by a test.
    std::function<int(TLoadStatementFrm& dialog)> ExecLoadStatement;
    std::function<void(const QString& message)> ShowInformation;
    std::function<void(const QString& address)> OpenWebPage;

private:
    TLumoSettings* FSettings;
    QString FProductPage;
    bool FProfileShown = false;
};
