#include "state/due_items.h"

#include "models/account_model.h"
#include "models/company.h"
#include "utils/logging.h"
#include "utils/settings_store.h"
#include "utils/whole_days.h"
#include "utils/work_pool.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cmath>

namespace orlumo {

using kovra::DateTime;
using kovra::Value;

namespace {

const QString kSeparator = QStringLiteral(" - ");
constexpr qint64 kWindowDays = 90;

QString pick(bool arabic, const char *ar, const char *en)
{
    return QString::fromUtf8(arabic ? ar : en);
}

// worker + " - " + document, in a text of its own size. A stored worker's name shares its company's
// buffer of texts, and growing a copy of it would take a buffer as large as that one for every item.
QString workerDocumentName(const QString &worker, const QString &document)
{
    QString name;
    name.reserve(worker.size() + kSeparator.size() + document.size());
    name.append(worker).append(kSeparator).append(document);
    return name;
}

// The expiry of an entry when it falls within the window, with its day count.
std::optional<std::pair<DateTime, qint64>> dueWithinWindow(const Value &value, const DateTime &now)
{
    const std::optional<DateTime> date = readStoredDate(value);
    if (!date)
        return std::nullopt;
    const qint64 days = daysUntil(*date, now);
    if (isPastDay(days) || days > kWindowDays)
        return std::nullopt;
    return std::make_pair(*date, days);
}

// Puts v[order[i]] at i for every i, in place: tens of thousands of entries are moved, not copied into
// a new list.
template <typename T> void permute(std::vector<T> &v, std::vector<std::size_t> order)
{
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start)
            continue;
        T held = std::move(v[start]);
        std::size_t at = start;
        while (true) {
            const std::size_t from = order[at];
            order[at] = at;
            if (from == start) {
                v[at] = std::move(held);
                break;
            }
            v[at] = std::move(v[from]);
            at = from;
        }
    }
}

bool matchesSearch(const QString &text, const QString &needle)
{
    return text.toLower().contains(needle);
}

} // namespace

namespace {

struct LicenceRow {
    std::vector<const char *> keywords;
    const char *arabic;
    const char *english;
    DueIcon icon;
};

const std::vector<LicenceRow> &licenceRows()
{
    static const std::vector<LicenceRow> rows = {
        {{"سجل", "تجاري", "commercial", "register", "cr"}, "السجل التجاري", "Commercial Register", DueIcon::Business},
        {{"رخصة", "ترخيص", "license", "licence", "permit"}, "رخصة", "License", DueIcon::VerifiedUser},
        {{"شهادة", "certificate", "cert"}, "شهادة", "Certificate", DueIcon::School},
        {{"تأمين", "insurance", "insur"}, "تأمين", "Insurance", DueIcon::Security},
        {{}, "وثيقة", "Document", DueIcon::Assignment},
    };
    return rows;
}

// The row of the first keyword found, row by row; the last row when none is.
std::size_t licenceRowOf(const QString &name)
{
    const QString lower = name.toLower();
    const auto &rows = licenceRows();
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        for (const char *keyword : rows[r].keywords) {
            if (lower.contains(QString::fromUtf8(keyword)))
                return r;
        }
    }
    return rows.size() - 1;
}

LicenceKind licenceKindOf(std::size_t row, bool arabic)
{
    const LicenceRow &r = licenceRows()[row];
    return {pick(arabic, r.arabic, r.english), r.icon};
}

} // namespace

LicenceKind classifyLicence(const QString &name, bool arabic)
{
    return licenceKindOf(licenceRowOf(name), arabic);
}

QString dueNumberText(const DueItem &item, bool arabic)
{
    if (item.type == DueItem::workerIqama)
        return pick(arabic, "رقم الإقامة: ", "Iqama number: ") + item.number;
    if (item.type == DueItem::workerDocument)
        return pick(arabic, "رقم الوثيقة: ", "Document number: ") + item.number;
    return item.docType + QStringLiteral(": ") + item.number;
}

std::optional<QString> mapText(const Value::Map &map, const char *key)
{
    const Value &v = map.value(QString::fromLatin1(key));
    switch (v.type()) {
    case Value::Type::String:
        return v.toString();
    case Value::Type::Int:
        return QString::number(v.toInt());
    case Value::Type::Double:
        return QString::number(v.toDouble());
    case Value::Type::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Type::BigInt:
        return v.toBigInt().toString();
    default:
        return std::nullopt;
    }
}

DueList::DueList(bool arabic)
    : _arabic(arabic), _unspecified(pick(arabic, "غير محدد", "Unspecified")),
      _unnamedDocument(pick(arabic, "وثيقة غير محددة", "Unspecified Document")),
      _unnamedWorker(pick(arabic, "عامل غير محدد", "Unspecified Worker")),
      _documentFallback(pick(arabic, "وثيقة", "Document"))
{
}

DueSource DueSource::of(const Company &company)
{
    return {company.name, company.companyData, company.workers, company.key(), company.isArchived};
}

void DueList::append(const Company &company, const DateTime &now)
{
    append(DueSource::of(company), now);
}

void DueList::append(const DueSource &company, const DateTime &now)
{
    if (company.isArchived)
        return;
    const auto companyAt = quint32(_companies.size());
    const std::size_t before = _entries.size();
    auto add = [&](Kind kind, const std::pair<DateTime, qint64> &due, const QString &name) -> Entry & {
        Entry &e = _entries.emplace_back();
        e.kind = kind;
        e.name = name;
        e.expiry = due.first.microsecondsSinceEpoch();
        e.expiryUtc = due.first.isUtc();
        e.daysLeft = quint16(due.second);
        e.company = companyAt;
        e.searchAt = quint32(_searchTexts.size());
        return e;
    };
    const auto searched = [this](Entry &e) { e.searchSize = quint32(_searchTexts.size()) - e.searchAt; };

    for (const Value::Map &entry : company.companyData) {
        const auto due = dueWithinWindow(entry.value(QStringLiteral("expiry")), now);
        if (!due)
            continue;
        const std::optional<QString> name = mapText(entry, "name");
        Entry &e = add(Licence, *due, name.value_or(_unnamedDocument));
        e.number = mapText(entry, "number").value_or(_unspecified);
        e.licence = quint16(licenceRowOf(name.value_or(QString())));
        _searchTexts.append(e.name.toLower());
        searched(e);
    }

    // The workers are decoded for this collection only: what an entry keeps is copied apart.
    const auto apart = [](const std::optional<QString> &text, const QString &fallback) {
        return text ? kovra::textApart(*text) : fallback;
    };
    static constexpr std::string_view kRead[] = {"name", "iqama", "expiry", "documents"};
    for (const Value::Map &worker : company.workers.read(kRead)) {
        const QString workerName = apart(mapText(worker, "name"), _unnamedWorker);
        std::optional<QString> workerLower; // made for the first of the worker's entries
        const auto lowerWorker = [&]() -> const QString & {
            if (!workerLower)
                workerLower = workerName.toLower();
            return *workerLower;
        };
        if (const auto due = dueWithinWindow(worker.value(QStringLiteral("expiry")), now)) {
            Entry &e = add(Permit, *due, workerName);
            e.number = apart(mapText(worker, "iqama"), _unspecified);
            _searchTexts.append(lowerWorker());
            searched(e);
        }
        const Value &documents = worker.value(QStringLiteral("documents"));
        if (!documents.isList())
            continue;
        for (const Value &element : documents.toList()) {
            if (!element.isMap())
                continue;
            const Value::Map &doc = element.toMap();
            const auto due = dueWithinWindow(workerDocumentDate(doc), now);
            if (!due)
                continue;
            Entry &e = add(WorkerDocument, *due, workerName);
            e.document = apart(mapText(doc, "name"), _documentFallback);
            e.number = apart(mapText(doc, "number"), _unspecified);
            // Lower case goes letter by letter, so the label's is its parts' joined.
            _searchTexts.append(lowerWorker()).append(kSeparator).append(e.document.toLower());
            searched(e);
        }
    }
    if (_entries.size() == before)
        return;
    CompanyRef &ref = _companies.emplace_back();
    ref.name = company.name;
    ref.searchAt = quint32(_companyTexts.size());
    _companyTexts.append(company.name.toLower());
    ref.searchSize = quint32(_companyTexts.size()) - ref.searchAt;
    if (const std::optional<kovra::Key> &key = company.key) {
        ref.hasKey = true;
        ref.intKey = key->isInt();
        ref.key = key->toText();
    }
}

void DueList::sort()
{
    // Days run from 0 to 90: counted into their places, in one pass and stable.
    std::array<std::size_t, kWindowDays + 2> starts{};
    for (const Entry &e : _entries)
        ++starts[std::size_t(e.daysLeft) + 1];
    for (std::size_t d = 1; d < starts.size(); ++d)
        starts[d] += starts[d - 1];
    std::vector<std::size_t> order(_entries.size());
    for (std::size_t i = 0; i < _entries.size(); ++i)
        order[starts[std::size_t(_entries[i].daysLeft)]++] = i;
    permute(_entries, std::move(order));
    // The search texts in the new order, so a keystroke reads them front to back.
    QString texts;
    texts.reserve(_searchTexts.size());
    for (Entry &e : _entries) {
        const auto at = quint32(texts.size());
        texts.append(QStringView(_searchTexts).mid(e.searchAt, e.searchSize));
        e.searchAt = at;
    }
    _searchTexts = std::move(texts);
}

void DueList::takeFrom(DueList &&part)
{
    const auto companiesBefore = quint32(_companies.size());
    const auto textsBefore = quint32(_searchTexts.size());
    const auto companyTextsBefore = quint32(_companyTexts.size());
    _entries.reserve(_entries.size() + part._entries.size());
    for (Entry &e : part._entries) {
        e.company += companiesBefore;
        e.searchAt += textsBefore;
        _entries.push_back(std::move(e));
    }
    for (CompanyRef &ref : part._companies) {
        ref.searchAt += companyTextsBefore;
        _companies.push_back(std::move(ref));
    }
    _searchTexts.append(part._searchTexts);
    _companyTexts.append(part._companyTexts);
    part = DueList(_arabic);
}

QFuture<std::shared_ptr<DueList>> collectDueListOnPool(std::shared_ptr<const std::vector<DueSource>> companies,
                                                       const DateTime &now, bool arabic, std::size_t perPart)
{
    perPart = std::max<std::size_t>(perPart, 1);
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    for (std::size_t from = 0; from < companies->size(); from += perPart)
        parts.emplace_back(from, std::min(from + perPart, companies->size()));
    const auto collect = [companies, now, arabic](const std::pair<std::size_t, std::size_t> &part) {
        auto items = std::make_shared<DueList>(arabic);
        for (std::size_t i = part.first; i < part.second; ++i)
            items->append((*companies)[i], now);
        return items;
    };
    // In the companies' order, as one walk over them would append.
    const auto join = [](std::shared_ptr<DueList> &all, const std::shared_ptr<DueList> &part) {
        all->takeFrom(std::move(*part));
    };
    return QtConcurrent::mappedReduced<std::shared_ptr<DueList>>(&workPool(), std::move(parts), collect, join,
                                                                 std::make_shared<DueList>(arabic),
                                                                 QtConcurrent::OrderedReduce)
        .then(&workPool(), [](std::shared_ptr<DueList> all) {
            all->squeeze();
            all->sort();
            return all;
        });
}

void DueList::squeeze()
{
    _entries.shrink_to_fit();
    _companies.shrink_to_fit();
    _searchTexts.squeeze();
    _companyTexts.squeeze();
}

DueItem DueList::operator[](std::size_t i) const
{
    const Entry &e = _entries[i];
    const CompanyRef &company = _companies[e.company];
    DueItem item;
    item.number = e.number;
    item.expiry = DateTime(e.expiry, e.expiryUtc);
    item.daysLeft = e.daysLeft;
    item.company = company.name;
    if (company.hasKey)
        item.companyKey = company.intKey ? kovra::Key(company.key.toLongLong()) : kovra::Key(company.key);
    switch (e.kind) {
    case Licence: {
        const LicenceKind kind = licenceKindOf(e.licence, _arabic);
        item.type = DueItem::companyDocument;
        item.name = e.name;
        item.docType = kind.docType;
        item.icon = kind.icon;
        item.category = QStringLiteral("company");
        break;
    }
    case Permit:
        item.type = DueItem::workerIqama;
        item.name = e.name;
        item.icon = DueIcon::CreditCard;
        item.category = QStringLiteral("worker");
        item.workerLabel = e.name;
        break;
    case WorkerDocument:
        item.type = DueItem::workerDocument;
        item.name = workerDocumentName(e.name, e.document);
        item.icon = DueIcon::Description;
        item.category = QStringLiteral("worker");
        item.workerLabel = e.name;
        break;
    }
    return item;
}

DueList::Search::Search(const DueList &list, const QString &lowerNeedle)
    : _list(list), _needle(lowerNeedle), _companies(list._companies.size())
{
    if (lowerNeedle.isEmpty())
        return;
    const QStringView texts(list._companyTexts);
    for (std::size_t c = 0; c < list._companies.size(); ++c)
        _companies[c] = texts.mid(list._companies[c].searchAt, list._companies[c].searchSize).contains(_needle);
}

bool DueList::Search::matches(std::size_t i) const
{
    const Entry &e = _list._entries[i];
    return _companies[e.company] || QStringView(_list._searchTexts).mid(e.searchAt, e.searchSize).contains(_needle);
}

void DueList::writeId(const Entry &e, QString &out) const
{
    out.resize(0);
    out.append(_companies[e.company].key).append(u'_');
    if (e.kind != WorkerDocument) {
        out.append(e.name);
        return;
    }
    // The label split back at its first " - ": a worker name holding one gives its first part.
    const qsizetype from = out.size();
    out.append(e.name).append(kSeparator).append(e.document);
    out.replace(out.indexOf(kSeparator, from), kSeparator.size(), u'_');
}

std::vector<bool> DueList::companiesOf(const QString &id) const
{
    std::vector<bool> out(_companies.size());
    for (std::size_t c = 0; c < _companies.size(); ++c) {
        const QString &key = _companies[c].key;
        out[c] = id.size() > key.size() && id.startsWith(key) && id[key.size()] == u'_';
    }
    return out;
}

void DueList::markAll(const MarkSet &marks)
{
    const bool any = !marks.ids().isEmpty();
    QString id;
    for (Entry &e : _entries) {
        if (any)
            writeId(e, id);
        e.marked = any && marks.contains(id);
    }
}

void DueList::mark(const QString &id, bool marked)
{
    const std::vector<bool> companies = companiesOf(id);
    QString scratch;
    for (Entry &e : _entries) {
        if (!companies[e.company])
            continue;
        writeId(e, scratch);
        if (scratch == id)
            e.marked = marked;
    }
}

void DueList::removeId(const QString &id)
{
    const std::vector<bool> companies = companiesOf(id);
    QString scratch;
    std::erase_if(_entries, [&](const Entry &e) {
        if (!companies[e.company])
            return false;
        writeId(e, scratch);
        return scratch == id;
    });
}

std::vector<DueItem> DueList::toVector() const
{
    return std::vector<DueItem>(begin(), end());
}

void appendDueItems(const Company &company, const DateTime &now, bool arabic, std::vector<DueItem> &items)
{
    DueList list(arabic);
    list.append(company, now);
    for (DueItem item : list)
        items.push_back(std::move(item));
}

std::vector<DueItem> collectDueItems(const std::vector<std::shared_ptr<Company>> &companies, const DateTime &now,
                                     bool arabic)
{
    DueList list(arabic);
    for (const auto &company : companies)
        if (company)
            list.append(*company, now);
    list.sort();
    return list.toVector();
}

double remainingAmount(const AccountModel &account)
{
    return account.totalDue - account.totalPaid;
}

bool hasMoneyDue(const AccountModel &account)
{
    // NaN is not greater than 0, so an amount that is no number stays out.
    return !account.isDailyAccount.value_or(false) && remainingAmount(account) > 0;
}

std::vector<std::shared_ptr<AccountModel>>
accountsWithBalance(const std::vector<std::shared_ptr<AccountModel>> &accounts)
{
    std::vector<std::shared_ptr<AccountModel>> out;
    for (const auto &account : accounts) {
        if (account && hasMoneyDue(*account))
            out.push_back(account);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return remainingAmount(*a) > remainingAmount(*b); });
    return out;
}

QString dueItemId(const DueItem &item)
{
    const QString key = item.companyKey ? item.companyKey->toText() : QString();
    if (item.type != DueItem::workerDocument)
        return key + u'_' + item.name;
    const QStringList parts = item.name.split(kSeparator);
    return key + u'_' + parts.first() + u'_' + parts.mid(1).join(kSeparator);
}

QString dueAccountId(const AccountModel &account)
{
    return QStringLiteral("account_") + account.name + u'_' + account.dueDate.toIso8601();
}

bool MarkSet::toggle(const QString &id)
{
    if (_set.remove(id)) {
        _ids.removeOne(id);
        return false;
    }
    _set.insert(id);
    _ids.append(id);
    return true;
}

void MarkSet::replace(const QStringList &ids)
{
    _ids.clear();
    _set.clear();
    for (const QString &id : ids) {
        if (!_set.contains(id)) {
            _set.insert(id);
            _ids.append(id);
        }
    }
}

void DismissedMarks::load()
{
    // The store hands out nothing for a value of another kind; that reads as no marks.
    const auto readList = [this](const QString &key) {
        if (_settings.contains(key) && !_settings.getStringList(key))
            qCWarning(lcAccounts).noquote()
                << QStringLiteral("خطأ في تحميل الإشعارات المستبعدة: ") + key + QStringLiteral(" is not a text list");
        return _settings.getStringList(key).value_or(QStringList());
    };
    _documents.replace(readList(documentsKey));
    _accounts.replace(readList(accountsKey));
}

bool DismissedMarks::toggleDocument(const QString &id)
{
    const bool marked = _documents.toggle(id);
    save(documentsKey, _documents, "خطأ في حفظ الإشعارات المستبعدة: ");
    return marked;
}

bool DismissedMarks::toggleAccount(const QString &id)
{
    const bool marked = _accounts.toggle(id);
    save(accountsKey, _accounts, "خطأ في حفظ الحسابات المستبعدة: ");
    return marked;
}

void DismissedMarks::save(const QString &key, const MarkSet &set, const char *failureText)
{
    if (!_settings.setStringList(key, set.ids()))
        qCWarning(lcAccounts).noquote() << QString::fromUtf8(failureText) + QStringLiteral("settings file ") +
                                               _settings.filePath() + QStringLiteral(" could not be written");
}

void filterDueItems(const DueList &items, const DueFilter &filter, DueSelection::Picks &picks)
{
    const QString needle = filter.search.toLower();
    picks.clear(); // its room is kept: tens of thousands of entries are not allocated anew per keystroke
    picks.reserve(items.size());
    std::vector<std::uint32_t> marked;
    const DueList::Search search(items, needle);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (filter.period != -1 && items.daysLeft(i) > filter.period)
            continue;
        if (!needle.isEmpty() && !search.matches(i))
            continue;
        if (items.isMarked(i))
            marked.push_back(std::uint32_t(i));
        else
            picks.push_back(std::uint32_t(i));
    }
    picks.insert(picks.end(), marked.begin(), marked.end());
}

std::vector<DueItem> DueSelection::toVector() const
{
    return std::vector<DueItem>(begin(), end());
}

std::vector<std::shared_ptr<AccountModel>> filterDueAccounts(const std::vector<std::shared_ptr<AccountModel>> &accounts,
                                                             const DueFilter &filter, const DismissedMarks &marks,
                                                             const DateTime &now)
{
    const QString needle = filter.search.toLower();
    std::vector<std::shared_ptr<AccountModel>> open;
    std::vector<std::shared_ptr<AccountModel>> marked;
    for (const auto &account : accounts) {
        if (filter.period != -1 && daysUntil(account->dueDate, now) > filter.period)
            continue;
        if (!needle.isEmpty() && !matchesSearch(account->name, needle))
            continue;
        (marks.isAccountDismissed(dueAccountId(*account)) ? marked : open).push_back(account);
    }
    open.insert(open.end(), marked.begin(), marked.end());
    return open;
}

} // namespace orlumo
