/*
 * Keeps a fixed list of file names, stores only the names, and works out from the disk on each
 * load or change which of them show.
 */
#include "shell/RecentDocsUn.h"

#include <QFileInfo>
#include <QSettings>

namespace {
bool FileExists(const QString& name) { return !name.isEmpty() && QFileInfo(name).isFile(); }
QString Key(int i) { return QString("P/f%1").arg(i); }
} // namespace

void TRecentDocs::Restore(QSettings& ini)
{
    for (int i = 0; i < Count; ++i) {
        TRecentEntry& e = FEntries[size_t(i)];
        e.Title = ini.value(Key(i), e.Title).toString();
        e.Visible = FileExists(e.Title);
    }
}

void TRecentDocs::Save(QSettings& ini) const
{
    for (int i = 0; i < Count; ++i)
        ini.setValue(Key(i), FEntries[size_t(i)].Title);
}

void TRecentDocs::RefreshVisibility()
{
    for (TRecentEntry& e : FEntries)
        e.Visible = FileExists(e.Title);
}

void TRecentDocs::ChangeFile(const QString& fileName)
{
    RefreshVisibility();
    if (fileName.isEmpty()) // a tab that lost its name has nothing to list
        return;
    for (const TRecentEntry& e : FEntries)
        if (e.Title == fileName)
            return;
    // Copying from the back moves each entry before its slot is overwritten: 6 goes to 7 first,
    // dropping the oldest, and 0 goes to 1 last, which frees slot 0.
    for (int i = Count - 2; i >= 0; --i)
        FEntries[size_t(i + 1)] = FEntries[size_t(i)];
    FEntries[0] = TRecentEntry{fileName, true};
}
