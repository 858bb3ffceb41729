#pragma once
// The eight most recent documents, newest first, as the application menu lists them. Each entry
// keeps its place while its file is missing; it is only hidden.
#include <QString>
#include <array>

class QSettings;

struct TRecentEntry {
    QString Title; // the full path of the file
    bool Visible = false;
};

class TRecentDocs {
public:
    static constexpr int Count = 8;

    const TRecentEntry& Entry(int index) const { return FEntries[size_t(index)]; }
    // Reads "f0" to "f7" of section "P"; a missing key keeps the entry's title.
    void Restore(QSettings& ini);
    // Writes every title, hidden ones included.
    void Save(QSettings& ini) const;
    // Each entry is visible exactly when its file exists.
    void RefreshVisibility();
    // A tab was given a file: the name goes to the top unless it is listed already (exact,
    // case-sensitive comparison), in which case the order stays as it is.
    void ChangeFile(const QString& fileName);
    void Hide(int index) { FEntries[size_t(index)].Visible = false; }

private:
    std::array<TRecentEntry, Count> FEntries;
};
