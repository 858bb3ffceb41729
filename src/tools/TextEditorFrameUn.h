#pragma once
// A plain-text editor with a toolbar and a context menu: open, save, print, preview,
// clipboard, undo and redo, clear, search, repeat search, find previous and replace. The text
// search keeps one state for the whole application, so every frame continues the last search.
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QMenu;
class QToolBar;
class QsciScintilla;

// The text search as last used, shared by every editor of the application.
struct TTextSearchState {
    QString SearchText;
    QString SearchTextHistory; // up to 10 texts, one per line, newest first
    QString ReplaceText;
    QString ReplaceTextHistory;
    bool SearchCaseSensitive = false;
    bool SearchWholeWords = false;
    bool SearchSelectionOnly = false;
    bool SearchBackwards = false;
    bool SearchFromCaret = false;
};
TTextSearchState& TextSearchState();

// Asks for the text (and the replacement) and searches; the dialog is replaceable by a test,
// which gets the dialog before its modal showing.
void ShowTextSearchDialog(bool Replace, QsciScintilla* Editor);
// Searches again with the state's text and options; Replace replaces every occurrence in scope.
// Returns whether the text was found.
bool DoTextSearch(bool Replace, bool Backwards, QsciScintilla* Editor);

class TTextEditorFrame : public QWidget {
    Q_OBJECT
public:
    explicit TTextEditorFrame(QWidget* parent = nullptr);

    QsciScintilla* smEditor;
    QToolBar* ToolBar;
    // Toolbar buttons and context-menu commands share the actions.
    QAction* tbOpen;
    QAction* tbSave;
    QAction* tbPrint;
    QAction* tbPreview;
    QAction* tbCut;
    QAction* tbCopy;
    QAction* tbPaste;
    QAction* tbUndo;
    QAction* tbRedo;
    QAction* tbClear;
    QAction* tbSearch;
    QAction* tbRepeat;
    QAction* tbPrevious;
    QAction* tbReplace;
    QMenu* PM;

    // Colours the text as XML (the metadata dialog's XML page).
    void SetXmlHighlighting(bool on);
    void SetReadOnly(bool on);
    // The caption of the tab page holding the frame, empty elsewhere.
    QString PrintTitle() const;
    QString FileName() const { return FFileName; }

    // The open and save dialogs, replaceable by a test; an empty name cancels.
    std::function<QString(const QString& proposed)> AskOpenFileName;
    std::function<QString(const QString& proposed)> AskSaveFileName;
    std::function<void(const QString& message)> ShowError;

    void Open();
    void SaveAs();
    bool LoadFromFile(const QString& fileName);
    bool SaveToFile(const QString& fileName);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The steps of construction, in order.
    void SetUpEditor();
    void CreateCommands();
    void CreatePopupMenu();
    void ConnectCommands();
    void SetUpDialogs();
    QAction* AddCommand(const QString& caption, const QString& hint, const QString& icon);
    QString FFileName;
};
