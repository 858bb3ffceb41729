#include "guishared/TextCollation.h"

#include <QCollator>
#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <random>

#include "foundation/OrderedChunks.h"

namespace {

// For texts of printable ASCII, a collation's order is the order of two strings of weights:
// first each character's primary weight (letter case ignored), then its case. The weights are
// learned from the collator itself, and the order is checked against it on probe texts: a
// language that orders these characters another way (a contraction such as Danish "aa" or
// Czech "ch", ignorable punctuation) fails the check and its texts all go through the collator.
struct TAsciiWeights {
    bool Usable = false;
    std::array<uint8_t, 128> Primary{}, Case{};

    static bool Printable(std::string_view t)
    {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= 32 && c < 127; });
    }
    // The texts use characters whose collation order is their byte order (no two share a
    // primary weight): comparing bytes gives the collation's order.
    bool ByteOrderFor(const std::vector<std::string_view>& texts) const
    {
        std::array<bool, 128> used{};
        for (std::string_view t : texts)
            for (char c : t)
                used[uint8_t(c)] = true;
        int last = -1;
        for (int c = 0; c < 128; ++c)
            if (used[size_t(c)]) {
                if (Primary[size_t(c)] <= last)
                    return false;
                last = Primary[size_t(c)];
            }
        return true;
    }
    // The primary weights of the first eight characters: Compare orders by these first, a text
    // that ends before another's weights differ coming first.
    uint64_t PrimaryKey(std::string_view t) const
    {
        uint64_t k = 0;
        for (size_t i = 0; i < std::min<size_t>(t.size(), 8); ++i)
            k |= uint64_t(Primary[uint8_t(t[i])]) << (56 - 8 * i);
        return k;
    }
    int Compare(std::string_view a, std::string_view b) const
    {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const uint8_t pa = Primary[uint8_t(a[i])], pb = Primary[uint8_t(b[i])];
            if (pa != pb)
                return pa < pb ? -1 : 1;
        }
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t ca = Case[uint8_t(a[i])], cb = Case[uint8_t(b[i])];
            if (ca != cb)
                return ca < cb ? -1 : 1;
        }
        return 0;
    }
};

int Sign(int v) { return (v > 0) - (v < 0); }

// The C collation is the order of UTF-16 code units: UTF-8's byte order, but for characters
// beyond U+FFFF, whose surrogates come before U+E000 (a lead byte from F0 sorts after ED). The
// bytes are mapped one to one, so that bytes that are no UTF-8 still give a strict order.
bool BeyondBmp(std::string_view t)
{
    return std::any_of(t.begin(), t.end(), [](char c) { return uint8_t(c) >= 0xF0; });
}
bool Utf16Less(std::string_view a, std::string_view b)
{
    const size_t n = std::min(a.size(), b.size());
    const auto at = std::mismatch(a.begin(), a.begin() + ptrdiff_t(n), b.begin());
    if (at.first == a.begin() + ptrdiff_t(n))
        return a.size() < b.size();
    auto key = [](char c) {
        const int u = uint8_t(c);
        return u < 0xEE ? u : u >= 0xF0 ? u - 2 : u + 0x10; // F0..FF before EE, EF
    };
    return key(*at.first) < key(*at.second);
}

TAsciiWeights LearnWeights(const QLocale& locale)
{
    TAsciiWeights w;
    QCollator exact(locale), caseless(locale);
    caseless.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<char> chars;
    for (char c = 32; c < 127; ++c) {
        if (exact.compare(QString(QChar(c)), QString()) == 0)
            return w; // ignored by this collation: weights cannot say so
        chars.push_back(c);
    }
    std::sort(chars.begin(), chars.end(), [&](char a, char b) {
        const int c = caseless.compare(QString(QChar(a)), QString(QChar(b)));
        return c != 0 ? c < 0 : exact.compare(QString(QChar(a)), QString(QChar(b))) < 0;
    });
    uint8_t primary = 1, rank = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (i > 0 && caseless.compare(QString(QChar(chars[i - 1])), QString(QChar(chars[i]))) != 0)
            ++primary, rank = 0;
        w.Primary[uint8_t(chars[i])] = primary;
        w.Case[uint8_t(chars[i])] = rank++;
    }
    // Probes: every pair of letters (contractions show there), and random texts of letters of
    // both cases, digits, spaces and punctuation.
    std::vector<std::string> probes;
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b) {
            probes.push_back({a, b});
            probes.push_back({a, b, 'a'});
        }
    std::mt19937 random(42);
    const std::string alphabet = "aAbBcCdDeEzZ09 -_.,'/()&#+$@!?";
    for (int i = 0; i < 3000; ++i) {
        std::string t;
        for (int n = int(random() % 7); n > 0; --n)
            t += i % 3 == 0 ? char(32 + random() % 95) : alphabet[random() % alphabet.size()];
        probes.push_back(t);
    }
    for (size_t i = 0; i + 1 < probes.size(); ++i)
        for (size_t j : {i + 1, size_t(random() % probes.size())}) {
            const QString a = QString::fromLatin1(probes[i]), b = QString::fromLatin1(probes[j]);
            if (Sign(exact.compare(a, b)) != Sign(w.Compare(probes[i], probes[j])))
                return w;
        }
    w.Usable = true;
    return w;
}

} // namespace

lumo::TTextOrder DesktopTextOrder(const QLocale& locale)
{
    return [locale, weights = std::optional<TAsciiWeights>()](const std::vector<std::string_view>& texts,
                                                               std::vector<uint32_t>& order) mutable {
        order.resize(texts.size());
        std::iota(order.begin(), order.end(), 0u);
        auto byteKey = [&](uint32_t i) { return lumo::BytePrefixKey(texts[i]); };
        auto byteLess = [&](uint32_t a, uint32_t b) { return texts[a] < texts[b]; };
        if (locale.language() == QLocale::C) {
            if (std::none_of(texts.begin(), texts.end(), BeyondBmp))
                lumo::SortByKeyThenLess(order, byteKey, byteLess);
            else
                lumo::SortOnThreads(order, [&](uint32_t a, uint32_t b) { return Utf16Less(texts[a], texts[b]); });
            return;
        }
        if (!weights)
            weights = LearnWeights(locale);
        if (weights->Usable && std::all_of(texts.begin(), texts.end(), TAsciiWeights::Printable)) {
            if (weights->ByteOrderFor(texts))
                lumo::SortByKeyThenLess(order, byteKey, byteLess);
            else
                lumo::SortByKeyThenLess(
                    order, [&](uint32_t i) { return weights->PrimaryKey(texts[i]); },
                    [&](uint32_t a, uint32_t b) { return weights->Compare(texts[a], texts[b]) < 0; });
            return;
        }
        const int64_t n = int64_t(texts.size());
        std::vector<std::optional<QCollatorSortKey>> keys(texts.size());
        const unsigned threads = n < 16384 ? 1 : lumo::WorkerThreads();
        lumo::RunOnThreads(
            threads,
            [&](int64_t t) {
                QCollator collator(locale); // one each: a collator is not shared between threads
                for (int64_t i = n * t / threads; i < n * (t + 1) / threads; ++i)
                    keys[size_t(i)].emplace(collator.sortKey(
                        QString::fromUtf8(texts[size_t(i)].data(), qsizetype(texts[size_t(i)].size()))));
            },
            threads);
        // Texts the collation finds equal (they differ in ignored characters) keep byte order.
        lumo::SortOnThreads(order, [&](uint32_t a, uint32_t b) {
            const int c = keys[a]->compare(*keys[b]);
            return c != 0 ? c < 0 : texts[a] < texts[b];
        });
    };
}
