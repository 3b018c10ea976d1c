#include "state/due_items.h"

#include "models/account_model.h"
#include "models/company.h"
#include "utils/logging.h"
#include "utils/settings_store.h"
#include "utils/whole_days.h"

#include <algorithm>
#include <cmath>
#include <numeric>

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

LicenceKind classifyLicence(const QString &name, bool arabic)
{
    struct Row {
        std::vector<const char *> keywords;
        const char *arabic;
        const char *english;
        DueIcon icon;
    };
    static const std::vector<Row> rows = {
        {{"سجل", "تجاري", "commercial", "register", "cr"}, "السجل التجاري", "Commercial Register", DueIcon::Business},
        {{"رخصة", "ترخيص", "license", "licence", "permit"}, "رخصة", "License", DueIcon::VerifiedUser},
        {{"شهادة", "certificate", "cert"}, "شهادة", "Certificate", DueIcon::School},
        {{"تأمين", "insurance", "insur"}, "تأمين", "Insurance", DueIcon::Security},
    };
    const QString lower = name.toLower();
    for (const Row &row : rows) {
        for (const char *keyword : row.keywords) {
            if (lower.contains(QString::fromUtf8(keyword)))
                return {pick(arabic, row.arabic, row.english), row.icon};
        }
    }
    return {pick(arabic, "وثيقة", "Document"), DueIcon::Assignment};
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

void appendDueItems(const Company &company, const DateTime &now, bool arabic, std::vector<DueItem> &items)
{
    if (company.isArchived)
        return;
    const QString unspecified = pick(arabic, "غير محدد", "Unspecified");
    auto base = [&](const QString &type, const DateTime &expiry, qint64 days) {
        DueItem item;
        item.type = type;
        item.expiry = expiry;
        item.daysLeft = days;
        item.company = company.name;
        item.companyKey = company.key();
        return item;
    };

    for (const Value::Map &entry : company.companyData) {
        const auto due = dueWithinWindow(entry.value(QStringLiteral("expiry")), now);
        if (!due)
            continue;
        DueItem item = base(DueItem::companyDocument, due->first, due->second);
        item.name = mapText(entry, "name").value_or(pick(arabic, "وثيقة غير محددة", "Unspecified Document"));
        item.number = mapText(entry, "number").value_or(unspecified);
        const LicenceKind kind = classifyLicence(mapText(entry, "name").value_or(QString()), arabic);
        item.docType = kind.docType;
        item.icon = kind.icon;
        item.category = QStringLiteral("company");
        items.push_back(std::move(item));
    }

    for (const Value::Map &worker : company.workers) {
        const QString workerName =
            mapText(worker, "name").value_or(pick(arabic, "عامل غير محدد", "Unspecified Worker"));
        if (const auto due = dueWithinWindow(worker.value(QStringLiteral("expiry")), now)) {
            DueItem item = base(DueItem::workerIqama, due->first, due->second);
            item.name = workerName;
            item.number = mapText(worker, "iqama").value_or(unspecified);
            item.icon = DueIcon::CreditCard;
            item.category = QStringLiteral("worker");
            item.workerLabel = workerName;
            items.push_back(std::move(item));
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
            DueItem item = base(DueItem::workerDocument, due->first, due->second);
            item.name =
                workerDocumentName(workerName, mapText(doc, "name").value_or(pick(arabic, "وثيقة", "Document")));
            item.number = mapText(doc, "number").value_or(unspecified);
            item.icon = DueIcon::Description;
            item.category = QStringLiteral("worker");
            item.workerLabel = workerName;
            items.push_back(std::move(item));
        }
    }
}

void sortDueItems(std::vector<DueItem> &items, DueIndex *index)
{
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&items](std::size_t a, std::size_t b) { return items[a].daysLeft < items[b].daysLeft; });
    permute(items, order);
    if (index)
        index->reorder(order);
}

std::vector<DueItem> collectDueItems(const std::vector<std::shared_ptr<Company>> &companies, const DateTime &now,
                                     bool arabic)
{
    std::vector<DueItem> items;
    for (const auto &company : companies)
        if (company)
            appendDueItems(*company, now, arabic, items);
    sortDueItems(items);
    return items;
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

DueIndex::DueIndex(const std::vector<DueItem> &items)
{
    _ids.reserve(items.size());
    _names.reserve(items.size());
    _companies.reserve(items.size());
    for (const DueItem &item : items)
        add(item);
}

void DueIndex::add(const DueItem &item)
{
    _ids.push_back(dueItemId(item));
    _names.push_back(item.name.toLower());
    // Entries of one company share its name: the lower-case form is shared too.
    if (!_companies.empty() && !_lastCompany.isNull() && _lastCompany.isSharedWith(item.company))
        _companies.push_back(_companies.back());
    else
        _companies.push_back(item.company.toLower());
    _lastCompany = item.company;
}

void DueIndex::reorder(const std::vector<std::size_t> &order)
{
    permute(_ids, order);
    permute(_names, order);
    permute(_companies, order);
}

void filterDueItems(const std::vector<DueItem> &items, const DueIndex &index, const DueFilter &filter,
                    const DismissedMarks &marks, DueSelection::Picks &picks)
{
    const QString needle = filter.search.toLower();
    const bool anyMarked = !marks.documents().ids().isEmpty();
    picks.clear(); // its room is kept: tens of thousands of entries are not allocated anew per keystroke
    picks.reserve(items.size());
    std::vector<std::uint32_t> marked;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (filter.period != -1 && items[i].daysLeft > filter.period)
            continue;
        if (!needle.isEmpty() && !index.matches(i, needle))
            continue;
        if (anyMarked && marks.isDocumentDismissed(index.id(i)))
            marked.push_back(std::uint32_t(i));
        else
            picks.push_back(std::uint32_t(i));
    }
    picks.insert(picks.end(), marked.begin(), marked.end());
}

std::vector<DueItem> filterDueItems(const std::vector<DueItem> &items, const DueFilter &filter,
                                    const DismissedMarks &marks)
{
    DueSelection::Picks picks;
    filterDueItems(items, DueIndex(items), filter, marks, picks);
    std::vector<DueItem> out;
    out.reserve(picks.size());
    for (std::uint32_t i : picks)
        out.push_back(items[i]);
    return out;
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
