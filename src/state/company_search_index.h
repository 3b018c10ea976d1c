#pragma once
// The company list's live search over institution names, owner ids and worker names. The lower-case
// forms are made once per loaded list, so a keystroke only scans them.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace orlumo {

class Company;

enum class SearchResultType { company, worker };

// One suggestion: its kind, what it shows and the institution it opens.
struct SearchResult {
    SearchResultType type;
    QString displayName;
    QString subtitle;
    std::shared_ptr<Company> company;
};

struct SearchOutcome {
    // Exact name matches, then other institution matches, then workers; at most ten.
    std::vector<SearchResult> suggestions;
    bool showPanel = false;
    // The matching institutions, in loaded order.
    std::vector<std::shared_ptr<Company>> shown;
};

class CompanySearchIndex {
public:
    static constexpr int kMaxSuggestions = 10;

    CompanySearchIndex() = default;
    explicit CompanySearchIndex(std::vector<std::shared_ptr<Company>> loaded);
    // The same index with no forms made yet: buildFor makes them a slice at a time, so a list of
    // 10,000 institutions opens without waiting for them, and search makes the rest first.
    static CompanySearchIndex unbuilt(std::vector<std::shared_ptr<Company>> loaded);
    // Makes forms for about ms; true once all are made.
    bool buildFor(qint64 ms);
    bool built() const { return _entries.size() == _loaded.size(); }

    const std::vector<std::shared_ptr<Company>> &loaded() const { return _loaded; }

    // The same institutions in another order, their lower-case forms kept; false (and nothing changed)
    // when order is not made of exactly the indexed institutions.
    bool reorder(const std::vector<std::shared_ptr<Company>> &order);
    // The index of order, keeping the forms of the institutions this one holds except those changed,
    // whose forms (and those of institutions it lacks) are made anew.
    void refresh(const std::vector<std::shared_ptr<Company>> &order, const std::vector<const Company *> &changed);

    // The query is the field's text in lower case, not trimmed; an empty one shows everything. The
    // answer is the same whatever was searched before.
    SearchOutcome search(const QString &fieldText);

private:
    struct Entry {
        QString name;                      // lower case
        QString ownerId;                   // lower case
        QString workers;                   // every worker's lower-case name, each followed by kSeparator
        std::vector<qsizetype> workerEnds; // where each lower-case name ends in workers
    };
    static constexpr QChar kSeparator = QChar(u'\n');
    static Entry formsOf(const Company &company);
    void buildAll();

    std::vector<std::shared_ptr<Company>> _loaded;
    std::vector<Entry> _entries;
    // The queries typed before, each inside the next, with the institutions each matched: a query that
    // holds one of them can only match among that one's institutions, so typing on (or taking a
    // character back to an earlier query) scans those instead of the whole list.
    struct Typed {
        QString query;
        std::vector<std::uint32_t> matched;
    };
    static constexpr std::size_t kTypedKept = 32;
    std::vector<Typed> _typed;
};

} // namespace orlumo
