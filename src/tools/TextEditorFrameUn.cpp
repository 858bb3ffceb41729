/*
 * Builds a text pane around a QScintilla editor and runs its toolbar, context menu and shortcuts
 * from one set of actions. A triggered action goes straight to an editor slot, asks for a file
 * name and then loads or saves, hands the editor to dmTools for printing, or enters the text
 * search. The search runs in free functions over one shared state: the dialog writes the text and
 * options there, and the repeat and previous commands read them back. The construction steps build
 * on each other, as the menu and the connections use actions that must exist by then.
 */
#include "tools/TextEditorFrameUn.h"

#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "guishared/Pictures.h"
#include "tools/DMToolsUn.h"
#include "tools/dlgReplaceText.h"

// The state is made on the first call and lives until the program ends, so a reference to it stays
// valid while a modal dialog runs. Callers write through the reference; there is no separate step
// to store changes.
TTextSearchState& TextSearchState()
{
    static TTextSearchState state;
    return state;
}

namespace {
constexpr int kHistoryItems = 10;

// Drops empty lines before counting, so they don't use up places: with a count of 10, a history of
// 12 texts and 2 blank lines keeps its first 10 texts. A shorter history comes back whole, without
// a line end after the last text.
QString FirstLines(const QString& history, int count)
{
    QStringList lines = history.split("\r\n", Qt::SkipEmptyParts);
    return lines.mid(0, count).join("\r\n");
}
} // namespace

// Fills the dialog from the shared state, shows it modally and copies the answers back only when
// it is accepted. A null editor is allowed: the dialog then has no parent, and DoTextSearch
// returns false.
void ShowTextSearchDialog(bool Replace, QsciScintilla* Editor)
{
    TTextSearchState& s = TextSearchState();
    std::unique_ptr<TTextSearchDialog> dlg(Replace ? new TTextReplaceDialog(Editor ? Editor->window() : nullptr)
                                                   : new TTextSearchDialog(Editor ? Editor->window() : nullptr));
    dlg->SetSearchTextHistory(s.SearchTextHistory);
    dlg->SetSearchText(s.SearchText);
    dlg->SetSearchCaseSensitive(s.SearchCaseSensitive);
    dlg->SetSearchWholeWords(s.SearchWholeWords);
    dlg->SetSearchFromCursor(s.SearchFromCaret);
    dlg->SetSearchInSelectionOnly(s.SearchSelectionOnly);
    dlg->SetSearchBackwards(s.SearchBackwards);
    // The cast is valid because the same flag chose the class made above. A null pointer here
    // marks the plain search, which leaves the replacement text and its history alone.
    auto* replace = Replace ? static_cast<TTextReplaceDialog*>(dlg.get()) : nullptr;
    if (replace) {
        replace->SetReplaceTextHistory(s.ReplaceTextHistory);
        replace->SetReplaceText(s.ReplaceText);
    }
    // Cancelling returns before anything is stored, so the previous text and options still serve
    // the next repeat.
    if (dlg->exec() != QDialog::Accepted)
        return;
    s.SearchText = dlg->SearchText();
    s.SearchTextHistory = FirstLines(dlg->SearchTextHistory(), kHistoryItems);
    s.SearchCaseSensitive = dlg->SearchCaseSensitive();
    s.SearchWholeWords = dlg->SearchWholeWords();
    s.SearchFromCaret = dlg->SearchFromCursor();
    s.SearchSelectionOnly = dlg->SearchInSelectionOnly();
    s.SearchBackwards = dlg->SearchBackwards();
    if (replace) {
        s.ReplaceText = replace->ReplaceText();
        s.ReplaceTextHistory = FirstLines(replace->ReplaceTextHistory(), kHistoryItems);
    }
    // With an empty text the options are kept but nothing is searched. The caret flag changes only
    // after the search, so this first run still follows the choice made in the dialog.
    if (!s.SearchText.isEmpty()) {
        DoTextSearch(Replace, s.SearchBackwards, Editor);
        s.SearchFromCaret = true; // Repeat and Previous go on from the caret
    }
}

// Finds the next occurrence in the given direction, which comes from the caller and not from the
// state's SearchBackwards. Scope is chosen in this order: the selection if asked for and present,
// the whole text, the edge of the selection, the caret. The search never wraps round.
bool DoTextSearch(bool Replace, bool Backwards, QsciScintilla* Editor)
{
    const TTextSearchState& s = TextSearchState();
    if (!Editor || s.SearchText.isEmpty())
        return false;
    // Selection and caret are read before the search, because a match replaces both and the
    // branches below need the old positions.
    int selLine1, selIndex1, selLine2, selIndex2;
    Editor->getSelection(&selLine1, &selIndex1, &selLine2, &selIndex2);
    int caretLine, caretIndex;
    Editor->getCursorPosition(&caretLine, &caretIndex);
    const bool hasSelection = Editor->hasSelectedText();
    const bool cs = s.SearchCaseSensitive, wo = s.SearchWholeWords, forward = !Backwards;
    bool found;
    // The selection option counts only when something is selected; otherwise the search goes on as
    // if it were off. In this branch SearchFromCaret plays no part.
    if (s.SearchSelectionOnly && hasSelection) {
        found = Editor->findFirstInSelection(s.SearchText, false, cs, wo, forward);
    } else {
        int line, index;
        if (!s.SearchFromCaret) { // the whole text
            line = forward ? 0 : std::max(0, Editor->lines() - 1);
            index = forward ? 0 : Editor->text(line).size();
        } else if (hasSelection) { // past the text found last
            line = forward ? selLine2 : selLine1;
            index = forward ? selIndex2 : selIndex1;
        } else {
            line = caretLine;
            index = caretIndex;
        }
        found = Editor->findFirst(s.SearchText, false, cs, wo, false, forward, line, index);
    }
    if (found && Replace) {
        // No confirmation handler: every occurrence in scope is replaced.
        Editor->beginUndoAction();
        // The first match is already selected, so the replacement comes before the next find. The
        // loop ends when findNext reports no further match, and the undo group around it lets one
        // Undo take back the whole run.
        do
            Editor->replace(s.ReplaceText);
        while (Editor->findNext());
        Editor->endUndoAction();
    }
    if (!found) {
        QApplication::beep();
        // After a miss a selection collapses to its edge in the search direction, its end going
        // forward and its start going backward. Without a selection the positions from
        // getSelection mean nothing, so the caret goes back to where it was.
        const int line = Backwards ? selLine1 : selLine2, index = Backwards ? selIndex1 : selIndex2;
        if (hasSelection)
            Editor->setCursorPosition(line, index);
        else
            Editor->setCursorPosition(caretLine, caretIndex);
    }
    return found;
}

// The order matters: the toolbar and the editor must exist before the setup steps use them, and
// CreateCommands must run before the menu and the connections take up the actions.
TTextEditorFrame::TTextEditorFrame(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    layout->addWidget(ToolBar);
    smEditor = new QsciScintilla(this);
    smEditor->setObjectName("smEditor");
    smEditor->installEventFilter(this);
    layout->addWidget(smEditor, 1);
    SetUpEditor();
    CreateCommands();
    CreatePopupMenu();
    ConnectCommands();
    SetUpDialogs();
}

bool TTextEditorFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The editor takes a key's text a character at a time and throws on more (a compose
    // sequence, an input method or a typing tool may send several): such text goes in as a
    // paste does.
    if (watched == smEditor && event->type() == QEvent::KeyPress) {
        // The first size test counts UTF-16 units, the second whole characters. A single emoji has
        // size 2 but is one character, so it still goes to the editor as a normal key; two letters
        // in one event are caught here. Ctrl, Alt and Meta combinations pass through as commands.
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (text.size() > 1 && text.toUcs4().size() > 1 &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            if (!smEditor->isReadOnly())
                smEditor->replaceSelectedText(text);
            // The event is consumed even when the editor is read-only, otherwise the long text
            // would still reach the editor's own key handling.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A fixed-pitch font, line numbers, spaces for tabs.
void TTextEditorFrame::SetUpEditor()
{
    QFont font("Courier New");
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(9.75); // 13 px on a 96 dpi screen; points keep the size on paper
    smEditor->setFont(font);
    smEditor->setMarginsFont(font);
    smEditor->setMarginType(0, QsciScintilla::NumberMargin);
    smEditor->setMarginLineNumbers(0, true);
    // The margin is as wide as five digits in the margin font, so the font has to be set before
    // this.
    smEditor->setMarginWidth(0, "00000");
    smEditor->setAutoIndent(true);
    smEditor->setIndentationsUseTabs(false); // tabs become spaces
    smEditor->setTabIndents(true);
    smEditor->setBackspaceUnindents(true);
    smEditor->setEdgeMode(QsciScintilla::EdgeLine);
    smEditor->setEdgeColumn(500);
    smEditor->setUtf8(true);
    // The caret may go past the end of a line.
    smEditor->SendScintilla(QsciScintillaBase::SCI_SETVIRTUALSPACEOPTIONS, 2 /* SCVS_USERACCESSIBLE */);
}

// The toolbar's commands and their shortcuts, which work while the editor has the focus.
void TTextEditorFrame::CreateCommands()
{
    tbOpen = AddCommand("Open", "Open File", "document-open");
    tbSave = AddCommand("Save As", "Save File", "document-save");
    tbPrint = AddCommand("Print", "Print File", "document-print");
    tbPreview = AddCommand("Print Preview", "Print Preview", "document-print-preview");
    tbCut = AddCommand("Cut", "Cut", "edit-cut");
    tbCopy = AddCommand("Copy", "Copy", "edit-copy");
    tbPaste = AddCommand("Paste", "Paste", "edit-paste");
    tbUndo = AddCommand("Undo", "Undo", "edit-undo");
    tbRedo = AddCommand("Redo", "Redo", "edit-redo");
    tbClear = AddCommand("Clear", "Clear", "edit-clear");
    tbSearch = AddCommand("Search", "Search", "edit-find");
    tbRepeat = AddCommand("Repeat Search", "Repeat Search", "go-down");
    tbPrevious = AddCommand("Find Previous", "Find Previous", "go-up");
    tbReplace = AddCommand("Replace", "Replace", "edit-find-replace");
    tbCut->setShortcut(QKeySequence("Ctrl+X"));
    tbCopy->setShortcut(QKeySequence("Ctrl+C"));
    tbPaste->setShortcut(QKeySequence("Ctrl+V"));
    tbUndo->setShortcut(QKeySequence("Ctrl+Z"));
    tbRedo->setShortcut(QKeySequence("Ctrl+Y"));
    tbSearch->setShortcut(QKeySequence("Ctrl+F"));
    tbRepeat->setShortcut(QKeySequence("F3"));
    tbReplace->setShortcut(QKeySequence("Ctrl+R"));
    // This context limits a shortcut to the frame that holds the focus. With a window-wide
    // context, two frames in one window would both claim the same keys and make them ambiguous.
    for (QAction* a : {tbCut, tbCopy, tbPaste, tbUndo, tbRedo, tbSearch, tbRepeat, tbReplace})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

// The editor's context menu: the toolbar's commands except Clear and Find Previous.
void TTextEditorFrame::CreatePopupMenu()
{
    PM = new QMenu(this);
    PM->addActions({tbOpen, tbSave});
    PM->addSeparator();
    PM->addActions({tbPrint, tbPreview});
    PM->addSeparator();
    PM->addActions({tbCut, tbCopy, tbPaste, tbUndo, tbRedo});
    PM->addSeparator();
    PM->addActions({tbSearch, tbRepeat, tbReplace});
    // With this policy the editor emits a signal instead of showing its own menu. The position
    // arrives in widget coordinates and popup needs screen coordinates, hence the mapping.
    smEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(smEditor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PM->popup(smEditor->mapToGlobal(pos)); });
}

void TTextEditorFrame::ConnectCommands()
{
    connect(tbOpen, &QAction::triggered, this, &TTextEditorFrame::Open);
    connect(tbSave, &QAction::triggered, this, &TTextEditorFrame::SaveAs);
    // The title is worked out when the command runs, so it follows a tab renamed or moved since
    // construction. Without dmTools, print and preview do nothing.
    connect(tbPrint, &QAction::triggered, this, [this] {
        if (dmTools)
            dmTools->PrintSynEdit(smEditor, PrintTitle());
    });
    connect(tbPreview, &QAction::triggered, this, [this] {
        if (dmTools)
            dmTools->PreviewSynEdit(smEditor, PrintTitle());
    });
    connect(tbCut, &QAction::triggered, smEditor, &QsciScintilla::cut);
    connect(tbCopy, &QAction::triggered, smEditor, &QsciScintilla::copy);
    connect(tbPaste, &QAction::triggered, smEditor, &QsciScintilla::paste);
    connect(tbUndo, &QAction::triggered, smEditor, &QsciScintilla::undo);
    connect(tbRedo, &QAction::triggered, smEditor, &QsciScintilla::redo);
    connect(tbClear, &QAction::triggered, smEditor, &QsciScintilla::clear);
    connect(tbSearch, &QAction::triggered, this, [this] { ShowTextSearchDialog(false, smEditor); });
    connect(tbReplace, &QAction::triggered, this, [this] { ShowTextSearchDialog(true, smEditor); });
    // Repeat always goes forward and Previous always backward, whatever direction was last ticked
    // in the dialog.
    connect(tbRepeat, &QAction::triggered, this, [this] { DoTextSearch(false, false, smEditor); });
    connect(tbPrevious, &QAction::triggered, this, [this] { DoTextSearch(false, true, smEditor); });
}

// The open and save dialogs and the error message, which a test replaces.
void TTextEditorFrame::SetUpDialogs()
{
    // Returns an empty string when the user cancels, which Open and SaveAs take as "do nothing".
    // The function members below hold copies of this lambda, as they outlive this method.
    auto fileDialog = [this](bool save, const QString& proposed) {
        QFileDialog dlg(window(), QString(), proposed);
        dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dlg.setDefaultSuffix("txt");
        dlg.setNameFilters({"Text files (*.txt)", "All files (*)"});
        return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first()
                                                                                 : QString();
    };
    AskOpenFileName = [fileDialog](const QString& p) { return fileDialog(false, p); };
    AskSaveFileName = [fileDialog](const QString& p) { return fileDialog(true, p); };
    ShowError = [this](const QString& m) { QMessageBox::critical(window(), QApplication::applicationDisplayName(), m); };
}

// The action is added to the frame as well as the toolbar because the editor is not a child of the
// toolbar: a shortcut tied to the toolbar alone would not fire while the user types.
QAction* TTextEditorFrame::AddCommand(const QString& caption, const QString& hint, const QString& icon)
{
    auto* a = new QAction(Pictures::Image(icon), caption, this);
    a->setToolTip(hint);
    ToolBar->addAction(a);
    addAction(a); // shortcuts work while the editor has the focus
    return a;
}

void TTextEditorFrame::SetXmlHighlighting(bool on)
{
    if (on) {
        // The editor owns the lexer as its parent, since setLexer does not take ownership. A lexer
        // brings its own fonts, so the editor's font is set on it for all styles to keep the fixed
        // pitch.
        auto* lexer = new QsciLexerXML(smEditor);
        lexer->setDefaultFont(smEditor->font());
        lexer->setFont(smEditor->font());
        smEditor->setLexer(lexer);
    } else {
        smEditor->setLexer(nullptr);
    }
}

void TTextEditorFrame::SetReadOnly(bool on) { smEditor->setReadOnly(on); }

// Climbs from the frame until a widget's parent is the stack of a tab widget; that widget is the
// page, whether it is the frame itself or something around it. With nested tab widgets the
// innermost one gives the title.
QString TTextEditorFrame::PrintTitle() const
{
    // A tab page sits in the tab widget's stack.
    for (const QWidget* w = this; w && w->parentWidget(); w = w->parentWidget()) {
        const auto* stack = qobject_cast<const QStackedWidget*>(w->parentWidget());
        const auto* tabs = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs)
            return tabs->tabText(tabs->indexOf(const_cast<QWidget*>(w)));
    }
    return QString();
}

// On failure the editor's text and the remembered name stay as they were. The file is opened
// without text mode, so its line ends reach the editor unchanged.
bool TTextEditorFrame::LoadFromFile(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        ShowError(QString("Cannot open file \"%1\": %2").arg(fileName, f.errorString()));
        return false;
    }
    smEditor->setText(QString::fromUtf8(f.readAll()));
    FFileName = fileName;
    return true;
}

// Trims only what goes into the file; the text in the editor keeps its trailing blanks. The name
// is remembered only after a complete write.
bool TTextEditorFrame::SaveToFile(const QString& fileName)
{
    // Lines are written without their trailing spaces.
    QStringList lines = smEditor->text().split('\n');
    for (QString& l : lines) {
        // The carriage return is set aside first, or it would hide the blanks before it. For "ab",
        // a space and a CR, the CR comes off, the space is cut, and the line ends as "ab" with its
        // CR again.
        const bool cr = l.endsWith('\r');
        if (cr)
            l.chop(1);
        while (!l.isEmpty() && (l.back() == ' ' || l.back() == '\t'))
            l.chop(1);
        if (cr)
            l += '\r';
    }
    const QByteArray bytes = lines.join('\n').toUtf8();
    QSaveFile f(fileName);
    // QSaveFile writes to a temporary file and puts it in place on commit. The conditions run in
    // order, so a failed or short write never reaches commit and an existing file keeps its old
    // content.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        ShowError(QString("Cannot write file \"%1\": %2").arg(fileName, f.errorString()));
        return false;
    }
    FFileName = fileName;
    return true;
}

void TTextEditorFrame::Open()
{
    const QString name = AskOpenFileName(FFileName);
    if (!name.isEmpty())
        LoadFromFile(name);
}

void TTextEditorFrame::SaveAs()
{
    const QString name = AskSaveFileName(FFileName);
    if (!name.isEmpty())
        SaveToFile(name);
}

// The toolbar creates its buttons itself, as direct children, so they are looked up here instead
// of being kept. Doing it on each resize also covers buttons added after construction.
void TTextEditorFrame::resizeEvent(QResizeEvent* event)
{
    // Toolbars keep the dialogs' proportions: bar 28 px, buttons 24 x 24 px.
    ToolBar->setFixedHeight(28);
    for (QToolButton* b : ToolBar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        b->setFixedSize(24, 24);
    QWidget::resizeEvent(event);
}
