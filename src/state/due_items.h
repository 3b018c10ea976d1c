#pragma once
// What falls due: the licence entries, residence permits and worker documents of the office's
// companies that expire within 90 days, and the accounts with money still to collect; their ids, the
// not-important marks, and the period and search filter of the due-date centre.

#include "kovra/value.h"
#include "models/shared_map_list.h"

#include <QFuture>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class AccountModel;
class Company;
class SettingsStore;

// The mark a due item shows: five licence kinds, a residence permit, a worker's document.
enum class DueIcon { Business, VerifiedUser, School, Security, Assignment, CreditCard, Description };

struct LicenceKind {
    QString docType;
    DueIcon icon;
};

// The kind of a licence entry by keywords found in its lower-cased name; the first keyword found,
// row by row, decides ("cr" anywhere makes a commercial register).
LicenceKind classifyLicence(const QString &name, bool arabic);

// One expiring document.
struct DueItem {
    static inline const QString companyDocument = QStringLiteral("company_document");
    static inline const QString workerIqama = QStringLiteral("worker_iqama");
    static inline const QString workerDocument = QStringLiteral("worker_document");

    QString type; // companyDocument, workerIqama or workerDocument
    QString name; // the entry's name, a fallback text, or "worker - document" for a worker document
    QString number;
    kovra::DateTime expiry;
    qint64 daysLeft = 0; // 0 to 90
    QString company;     // the company's name
    std::optional<kovra::Key> companyKey;
    QString docType; // licence entries only
    DueIcon icon = DueIcon::Assignment;
    QString category; // "company" or "worker"
    // The worker's name as shown (the fallback when it has none), for worker entries: the delete needs
    // to know whether the label can be split back into worker and document.
    QString workerLabel;

    bool isWorker() const { return category == QLatin1String("worker"); }
};

// The number line of a due item, labelled by its kind: a residence permit's iqama number, a worker
// document's document number, a licence entry's kind.
QString dueNumberText(const DueItem &item, bool arabic);

// A text field of a stored map: text as it is, numbers and flags as their text; nothing when missing or null.
std::optional<QString> mapText(const kovra::Value::Map &map, const char *key);

// Every licence entry, residence permit and worker document of the non-archived companies given that
// expires in 0 to 90 whole days, soonest first. Fallback names and kinds are in Arabic or English.
std::vector<DueItem> collectDueItems(const std::vector<std::shared_ptr<Company>> &companies, const kovra::DateTime &now,
                                     bool arabic);
// One company's entries appended unsorted.
void appendDueItems(const Company &company, const kovra::DateTime &now, bool arabic, std::vector<DueItem> &items);

// totalDue - totalPaid (not a number when either is not).
double remainingAmount(const AccountModel &account);
// A customer account with money still to collect. A daily cash sheet never is: what is left on it is
// the day's net income, not a debt.
bool hasMoneyDue(const AccountModel &account);
// The accounts with money due, largest remaining amount first.
std::vector<std::shared_ptr<AccountModel>>
accountsWithBalance(const std::vector<std::shared_ptr<AccountModel>> &accounts);

// "<company key>_<name>"; a worker document's label is split back at its " - " into
// "<company key>_<worker>_<document>".
QString dueItemId(const DueItem &item);
// "account_<name>_<due date as ISO text>".
QString dueAccountId(const AccountModel &account);

// Ids marked not important, in the order they were marked.
class MarkSet {
public:
    bool contains(const QString &id) const { return _set.contains(id); }
    // Adds a missing id or removes a present one; returns whether it is marked now.
    bool toggle(const QString &id);
    void replace(const QStringList &ids);
    const QStringList &ids() const { return _ids; }

private:
    QStringList _ids;
    QSet<QString> _set;
};

// The two stored mark lists of the due-date centre, also read by the home page's count.
class DismissedMarks {
public:
    static inline const QString documentsKey = QStringLiteral("dismissed_notifications");
    static inline const QString accountsKey = QStringLiteral("dismissed_accounts");

    explicit DismissedMarks(SettingsStore &settings) : _settings(settings) {}

    // Replaces both sets with the stored lists; a missing list is empty.
    void load();
    bool isDocumentDismissed(const QString &id) const { return _documents.contains(id); }
    bool isAccountDismissed(const QString &id) const { return _accounts.contains(id); }
    // Toggle and store the whole list; a failed write keeps the change in memory and is logged.
    bool toggleDocument(const QString &id);
    bool toggleAccount(const QString &id);
    const MarkSet &documents() const { return _documents; }
    const MarkSet &accounts() const { return _accounts; }

private:
    void save(const QString &key, const MarkSet &set, const char *failureText);

    SettingsStore &_settings;
    MarkSet _documents;
    MarkSet _accounts;
};

// The period (-1 for all, otherwise 7, 14, 30 or 90 days) and the search text, kept as typed.
struct DueFilter {
    int period = -1;
    QString search;
};

// Goes through the items of a list or a selection, making each as it is read.
template <typename Of> class DueItemIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = DueItem;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = DueItem;
    DueItemIterator() = default;
    DueItemIterator(const Of *of, std::size_t at) : _of(of), _at(at) {}
    DueItem operator*() const { return (*_of)[_at]; }
    DueItemIterator &operator++()
    {
        ++_at;
        return *this;
    }
    DueItemIterator operator++(int)
    {
        DueItemIterator was = *this;
        ++_at;
        return was;
    }
    friend bool operator==(const DueItemIterator &a, const DueItemIterator &b) { return a._at == b._at; }

private:
    const Of *_of = nullptr;
    std::size_t _at = 0;
};

// What a due list reads of a company, copied apart from the record: its texts and stored lists are
// shared, not copied, and an edit of the record makes lists of its own.
struct DueSource {
    QString name;
    SharedMapList companyData;
    SharedMapList workers;
    std::optional<kovra::Key> key; // the record's (a copy is in no box)
    bool isArchived = false;

    static DueSource of(const Company &company);
};

// The due items of one collection, kept small: tens of thousands of them stay while the centre is
// open. An entry holds the texts it shows as the records' own (shared, not copied) and its company
// once per company; the item as shown is made when it is asked for. What the search reads, the names
// in lower case, lies in one text in the list's order, so a keystroke reads it straight through.
class DueList {
public:
    explicit DueList(bool arabic = true);

    // The company's entries (none when archived) appended unsorted, as of now.
    void append(const Company &company, const kovra::DateTime &now);
    void append(const struct DueSource &company, const kovra::DateTime &now);
    // Soonest first; entries of one day keep their order.
    void sort();
    void reserve(std::size_t entries) { _entries.reserve(entries); }
    // Gives back the room taken ahead while collecting.
    void squeeze();
    // The entries of a list collected apart (of companies after this list's), appended unsorted.
    void takeFrom(DueList &&part);

    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    DueItem operator[](std::size_t i) const;
    qint64 daysLeft(std::size_t i) const { return _entries[i].daysLeft; }

    // Whether the entry's name or company, in lower case, holds a lower-case needle; the companies'
    // part is looked at once per company.
    class Search {
    public:
        Search(const DueList &list, const QString &lowerNeedle);
        bool matches(std::size_t i) const;

    private:
        const DueList &_list;
        const QString &_needle;
        std::vector<bool> _companies;
    };

    // The not-important marks, as of the given set: all of them, or one id changed.
    bool isMarked(std::size_t i) const { return _entries[i].marked; }
    void markAll(const MarkSet &marks);
    void mark(const QString &id, bool marked);
    // Takes out every entry with this id; the others keep their order.
    void removeId(const QString &id);

    std::vector<DueItem> toVector() const;

    using const_iterator = DueItemIterator<DueList>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    enum Kind : quint8 { Licence, Permit, WorkerDocument };

    struct CompanyRef {
        QString name;
        QString key;          // the box key as text
        quint32 searchAt = 0; // its name in lower case, in _companyTexts
        quint32 searchSize = 0;
        bool hasKey = false;
        bool intKey = false;
    };
    struct Entry {
        QString name;     // a licence entry's or a worker's name, or its fallback
        QString document; // a worker document's name, or its fallback
        QString number;
        qint64 expiry = 0;    // microseconds since the epoch
        quint32 company = 0;  // in _companies
        quint32 searchAt = 0; // its name as shown, in lower case, in _searchTexts
        quint32 searchSize = 0;
        quint16 daysLeft : 7 = 0; // 0 to 90
        quint16 kind : 2 = Licence;
        quint16 licence : 3 = 0; // the row of the licence classification
        quint16 expiryUtc : 1 = 0;
        quint16 marked : 1 = 0;
    };

    // The entry's id (dueItemId of its item) written into out, which keeps its room.
    void writeId(const Entry &e, QString &out) const;
    // The companies whose key could begin this id.
    std::vector<bool> companiesOf(const QString &id) const;

    bool _arabic;
    QString _unspecified;
    QString _unnamedDocument;
    QString _unnamedWorker;
    QString _documentFallback;
    std::vector<CompanyRef> _companies;
    std::vector<Entry> _entries;
    QString _searchTexts;
    QString _companyTexts;
};

// The due list of companies, collected on the pool in parts of perPart companies and settled there (sorted,
// its room squeezed). The companies are the caller's own copies: an edit made meanwhile on the window
// thread must not change what the pool reads.
QFuture<std::shared_ptr<DueList>> collectDueListOnPool(std::shared_ptr<const std::vector<DueSource>> companies,
                                                       const kovra::DateTime &now, bool arabic, std::size_t perPart);

// Some items of a shared list in an order of their own, without copying them: a keystroke over tens of
// thousands of entries only picks positions. It keeps the list alive, so it stays whole whatever the
// centre collects or deletes later.
class DueSelection {
public:
    using Items = std::shared_ptr<const DueList>;
    using Picks = std::vector<std::uint32_t>;

    DueSelection() = default;
    DueSelection(Items items, Picks picks) : _items(std::move(items)), _picks(std::move(picks)) {}

    std::size_t size() const { return _picks.size(); }
    bool empty() const { return _picks.empty(); }
    // The item as shown, made now.
    DueItem operator[](std::size_t i) const { return (*_items)[_picks[i]]; }
    std::vector<DueItem> toVector() const;

    using const_iterator = DueItemIterator<DueSelection>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    Items _items;
    Picks _picks;
};

// Within the period and matching the search (name or company), items marked in the list after the
// others: their positions, into picks.
void filterDueItems(const DueList &items, const DueFilter &filter, DueSelection::Picks &picks);
// Due within the period (overdue ones always), name matching the search, marked accounts last.
std::vector<std::shared_ptr<AccountModel>> filterDueAccounts(const std::vector<std::shared_ptr<AccountModel>> &accounts,
                                                             const DueFilter &filter, const DismissedMarks &marks,
                                                             const kovra::DateTime &now);

} // namespace orlumo
