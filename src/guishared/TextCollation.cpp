#include "guishared/TextCollation.h"

#include <QCollator>
#include <algorithm>
#include <numeric>
#include <optional>

#include "foundation/OrderedChunks.h"

lumo::TTextOrder DesktopTextOrder(const QLocale& locale)
{
    return [locale](const std::vector<std::string_view>& texts, std::vector<uint32_t>& order) {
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
        order.resize(texts.size());
        std::iota(order.begin(), order.end(), 0u);
        // Texts the collation finds equal (they differ in ignored characters) keep byte order.
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            const int c = keys[a]->compare(*keys[b]);
            return c != 0 ? c < 0 : texts[a] < texts[b];
        });
    };
}
