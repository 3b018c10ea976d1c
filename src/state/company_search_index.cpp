/*
 * Answers the search field by scanning lower-case text prepared once per institution. Entry i in
 * _entries belongs to institution i in _loaded, and entries are filled from the front, so their
 * number also tells which institution comes next. search completes missing entries, narrows the
 * scan through the matches kept in _typed and sorts hits into suggestions. Those matches are
 * positions, so whatever changes the order has to clear them.
 */
#include "state/company_search_index.h"

#include "models/company.h"
#include "models/company_entries.h"
#include "utils/text.h"

#include <QElapsedTimer>
#include <QHash>

#include <optional>

namespace orlumo {

namespace {

constexpr std::string_view kNameOnly[] = {"name"}; // of the workers, for a walk over every institution

} // namespace

CompanySearchIndex::CompanySearchIndex(std::vector<std::shared_ptr<Company>> loaded) : _loaded(std::move(loaded))
{
    buildAll();
}

CompanySearchIndex CompanySearchIndex::unbuilt(std::vector<std::shared_ptr<Company>> loaded)
{
    CompanySearchIndex index;
    index._loaded = std::move(loaded);
    index._entries.reserve(index._loaded.size());
    return index;
}

CompanySearchIndex::Entry CompanySearchIndex::formsOf(const Company &company)
{
    static const kovra::Value kNameKey(QStringLiteral("name")); // made once, not per worker
    Entry e;
    e.name = company.name.toLower();
    e.ownerId = company.ownerId.toLower();
    QString joined;
    const auto workers = company.workers.read(kNameOnly);
    // Each worker gets an end, even with an empty name, so index w in workerEnds is row w of the
    // worker list. "Ali" and "Sara" give "ali\nsara\n" with ends 3 and 8.
    e.workerEnds.reserve(workers.size());
    for (const auto &worker : workers) {
        joined += entries::textOf(worker.value(kNameKey));
        e.workerEnds.push_back(joined.size());
        joined += kSeparator;
    }
    // One case change for all names; where it changes a length the names are done one by one.
    e.workers = joined.toLower();
    // The ends were measured before the case change and fit only if it kept the length; a letter
    // such as "İ" can become two units and shift the names after it.
    if (e.workers.size() != joined.size()) {
        e.workers.clear();
        e.workerEnds.clear();
        for (const auto &worker : workers) {
            e.workers += entries::textOf(worker.value(kNameKey)).toLower();
            e.workerEnds.push_back(e.workers.size());
            e.workers += kSeparator;
        }
    }
    return e;
}

void CompanySearchIndex::buildAll()
{
    _entries.reserve(_loaded.size());
    // Goes on where earlier slices stopped, since the size of _entries is the next position to
    // fill.
    while (!built())
        _entries.push_back(formsOf(*_loaded[_entries.size()]));
}

bool CompanySearchIndex::buildFor(qint64 ms)
{
    QElapsedTimer slice;
    slice.start();
    // The clock is read after an entry is made, so even a call with 0 ms makes progress, and a
    // slice can overrun by one institution's work.
    while (!built()) {
        _entries.push_back(formsOf(*_loaded[_entries.size()]));
        if (slice.elapsed() >= ms)
            break;
    }
    return built();
}

bool CompanySearchIndex::reorder(const std::vector<std::shared_ptr<Company>> &order)
{
    if (order.size() != _loaded.size())
        return false;
    buildAll();
    QHash<const Company *, std::size_t> at;
    at.reserve(qsizetype(_loaded.size()));
    for (std::size_t i = 0; i < _loaded.size(); ++i)
        at.insert(_loaded[i].get(), i);
    // Positions are collected before an entry is moved, so a mismatch can still return with the
    // old order intact. Loaded A, B, C and order C, A, B give 2, 0, 1. With equal sizes and each
    // match erased, a full pass proves both lists hold the same institutions.
    std::vector<std::size_t> from;
    from.reserve(order.size());
    for (const auto &company : order) {
        const auto it = at.find(company.get());
        if (it == at.end())
            return false;
        from.push_back(it.value());
        at.erase(it); // each institution once
    }
    std::vector<Entry> entries;
    entries.reserve(_entries.size());
    for (std::size_t i : from)
        entries.push_back(std::move(_entries[i]));
    _entries = std::move(entries);
    _loaded = order;
    _typed.clear(); // their matches are positions in the old order
    return true;
}

void CompanySearchIndex::refresh(const std::vector<std::shared_ptr<Company>> &order,
                                 const std::vector<const Company *> &changed)
{
    buildAll();
    QHash<const Company *, std::size_t> at;
    at.reserve(qsizetype(_loaded.size()));
    for (std::size_t i = 0; i < _loaded.size(); ++i)
        at.insert(_loaded[i].get(), i);
    // Institutions are matched by address, so one edited in place looks unchanged unless it is
    // listed in changed; taking it out of the map sends it to formsOf below.
    for (const Company *c : changed)
        at.remove(c);
    std::vector<Entry> entries;
    entries.reserve(order.size());
    for (const auto &company : order) {
        const auto it = at.find(company.get());
        if (it == at.end()) {
            entries.push_back(formsOf(*company));
            continue;
        }
        // Moving empties the old slot, so the erase below also makes a repeated institution build
        // new forms instead of taking moved-from text.
        entries.push_back(std::move(_entries[it.value()]));
        at.erase(it); // each institution once
    }
    _entries = std::move(entries);
    _loaded = order;
    _typed.clear(); // their matches are positions in the old order
}

SearchOutcome CompanySearchIndex::search(const QString &fieldText)
{
    SearchOutcome out;
    const QString query = fieldText.toLower();
    if (query.isEmpty()) {
        out.shown = _loaded;
        return out;
    }
    buildAll();
    // After "al" and "ali", going back to "al" drops "ali", which "al" does not contain, and
    // reuses the matches of "al".
    while (!_typed.empty() && !query.contains(_typed.back().query))
        _typed.pop_back();
    // Points into _typed, so _typed must stay untouched until the scan is over.
    const std::vector<std::uint32_t> *among = _typed.empty() ? nullptr : &_typed.back().matched;
    std::vector<std::uint32_t> matches;
    const QString companiesLabel = _tr("المؤسسات", "Institutions");
    const QString workersLabel = _tr("العمال", "Workers");
    // Only the first ten suggestions are ever shown, so no group needs more.
    std::vector<SearchResult> exact, partial, workers;
    bool anySuggestion = false;

    const std::size_t candidates = among ? among->size() : _entries.size();
    for (std::size_t k = 0; k < candidates; ++k) {
        const std::size_t i = among ? (*among)[k] : k;
        const Entry &e = _entries[i];
        const auto &company = _loaded[i];
        bool matched = false;
        if (e.name.contains(query) || e.ownerId.contains(query)) {
            matched = true;
            anySuggestion = true;
            auto &group = e.name == query ? exact : partial;
            if (group.size() < std::size_t(kMaxSuggestions)) {
                QString subtitle = companiesLabel;
                if (!company->ownerId.isEmpty())
                    subtitle += QStringLiteral(" · ") + company->ownerId;
                group.push_back({SearchResultType::company, company->name, subtitle, company});
            }
        }
        // One scan of all worker names; each name is looked at only when some name holds the query.
        if (e.workers.contains(query)) {
            qsizetype start = 0;
            std::optional<SharedMapList::Reading> names; // read once some name is shown
            for (std::size_t w = 0; w < e.workerEnds.size(); ++w) {
                const qsizetype end = e.workerEnds[w];
                // Decides per name, because a query holding a line break could match the joined
                // text across two names.
                if (QStringView(e.workers).mid(start, end - start).contains(query)) {
                    matched = true;
                    anySuggestion = true;
                    if (workers.size() >= std::size_t(kMaxSuggestions))
                        break; // the institution is shown; further suggestions would be cut
                    // The names are read again for their original case. Row w fits only while the
                    // worker list is as it was when the forms were made, so a changed institution
                    // needs refresh before the next search.
                    if (!names)
                        names = company->workers.read(kNameOnly);
                    workers.push_back({SearchResultType::worker, entries::textOf((*names)[w].value("name")),
                                       workersLabel + u' ' + company->name, company});
                }
                start = end + 1;
            }
        }
        if (matched) {
            out.shown.push_back(company);
            matches.push_back(std::uint32_t(i));
        }
    }
    // A repeated query already has its matches on top. Dropping the oldest of 32 costs just a
    // shortcut; the rest still lie inside one another.
    if (_typed.empty() || _typed.back().query != query) {
        if (_typed.size() == kTypedKept)
            _typed.erase(_typed.begin());
        _typed.push_back({query, std::move(matches)});
    }

    // Group order decides what is cut: 2 exact, 5 partial and 10 worker hits leave room for the
    // first 3 workers.
    for (auto *group : {&exact, &partial, &workers})
        for (auto &r : *group)
            if (out.suggestions.size() < std::size_t(kMaxSuggestions))
                out.suggestions.push_back(std::move(r));
    out.showPanel = anySuggestion;
    return out;
}

} // namespace orlumo
