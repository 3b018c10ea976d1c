#include "services/notifications/expiry_alert_marks.h"

#include "utils/box_opener.h"
#include "utils/whole_days.h"

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>

namespace orlumo {

bool ExpiryAlertMarks::isAlertDay(qint64 days)
{
    switch (days) {
    case 0:
    case 1:
    case 3:
    case 7:
    case 14:
    case 30:
    case 90:
        return true;
    default:
        return false;
    }
}

namespace {

QString dayText(qint64 day)
{
    return dateOfDay(day).toString(Qt::ISODate);
}

std::optional<qint64> dayOfText(QStringView text)
{
    const QDate date = QDate::fromString(text.toString(), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return QDate(1970, 1, 1).daysTo(date);
}

} // namespace

struct ExpiryAlertMarks::Opening {
    std::shared_ptr<kovra::KovraImpl::Opening> box;
    QHash<QString, Groups> entries;
    bool undatedGiven = false;
    std::optional<QString> undatedFailure;
};

void ExpiryAlertMarks::readEntries(const kovra::Box<QString> &box, QHash<QString, Groups> &entries,
                                   std::vector<kovra::Key> &unreadable)
{
    const std::vector<kovra::Key> keys = box.keys();
    entries.reserve(qsizetype(keys.size()));
    for (const kovra::Key &key : keys) {
        const std::optional<QString> text = box.get(key);
        std::optional<Groups> groups = text ? decode(*text) : std::nullopt;
        if (groups && key.isString())
            entries.insert(key.toString(), std::move(*groups));
        else
            unreadable.push_back(key); // an alert it stood for at worst comes once more
    }
}

void ExpiryAlertMarks::dropUnreadable(const kovra::Box<QString> &box, const std::vector<kovra::Key> &unreadable)
{
    if (unreadable.empty())
        return;
    try {
        box.deleteAll(unreadable);
    } catch (const std::exception &) {
    }
}

ExpiryAlertMarks::ExpiryAlertMarks(kovra::KovraImpl &engine, const QString &folder)
    : _box(engine.openBox<QString>(boxName, folder))
{
    std::vector<kovra::Key> unreadable;
    readEntries(_box, _entries, unreadable);
    dropUnreadable(_box, unreadable);
}

std::shared_ptr<ExpiryAlertMarks::Opening> ExpiryAlertMarks::beginOpen(kovra::KovraImpl &engine, const QString &folder)
{
    auto opening = std::make_shared<Opening>();
    opening->box = engine.beginOpen<QString>(boxName, folder);
    return opening;
}

void ExpiryAlertMarks::read(kovra::KovraImpl &engine, Opening &opening, std::vector<std::pair<QString, int>> undated,
                            qint64 today) noexcept
{
    opening.undatedGiven = !undated.empty();
    if (opening.box->alreadyOpen) {
        // Open on the engine's thread already: read there, when the opening finishes.
        if (opening.undatedGiven)
            opening.undatedFailure = QStringLiteral("the alert marks are open elsewhere");
        return;
    }
    engine.readOpening(*opening.box);
    if (opening.box->error)
        return;
    try {
        const kovra::Box<QString> box(opening.box->box);
        // Written before the box is handed over: a compaction they call for starts on the engine's
        // thread, when the opening finishes.
        box.holdCompaction();
        std::vector<kovra::Key> unreadable;
        readEntries(box, opening.entries, unreadable);
        dropUnreadable(box, unreadable);
        if (!undated.empty()) {
            QHash<QString, Groups> changed;
            addUndatedTo(opening.entries, changed, undated, today);
            try {
                writeTo(box, opening.entries, changed);
            } catch (const std::exception &e) {
                // The settings keep them for the next start; meanwhile memory keeps them from alerting twice.
                opening.undatedFailure = QString::fromUtf8(e.what());
                for (auto it = changed.cbegin(); it != changed.cend(); ++it)
                    opening.entries.insert(it.key(), it.value());
            }
        }
    } catch (...) {
        opening.box->error = std::current_exception();
    }
}

std::optional<QString> ExpiryAlertMarks::undatedFailure(const Opening &opening)
{
    if (!opening.undatedGiven)
        return std::nullopt;
    if (opening.box->error)
        return QStringLiteral("the alert marks could not be read");
    return opening.undatedFailure;
}

ExpiryAlertMarks::ExpiryAlertMarks(kovra::KovraImpl &engine, Opening &opening)
    : _box(engine.finishOpen<QString>(*opening.box)), _entries(std::move(opening.entries))
{
    if (opening.box->alreadyOpen) {
        std::vector<kovra::Key> unreadable;
        readEntries(_box, _entries, unreadable);
        dropUnreadable(_box, unreadable);
        return;
    }
    _box.releaseCompaction();
}

ExpiryAlertMarks::~ExpiryAlertMarks()
{
    closeQuietly(_box);
}

QString ExpiryAlertMarks::keyOf(const QString &item)
{
    const QByteArray digest = QCryptographicHash::hash(item.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(15).toBase64(QByteArray::Base64UrlEncoding));
}

QString ExpiryAlertMarks::encode(const Groups &groups)
{
    QStringList parts;
    for (const Group &g : groups) {
        QStringList thresholds;
        for (const int t : g.thresholds)
            thresholds << QString::number(t);
        parts << (g.undated ? QStringLiteral("~") : QString()) + dayText(g.day) + u':' + thresholds.join(u',');
    }
    return parts.join(u';');
}

std::optional<ExpiryAlertMarks::Groups> ExpiryAlertMarks::decode(const QString &text)
{
    Groups groups;
    for (QStringView part : QStringView(text).split(u';', Qt::SkipEmptyParts)) {
        Group g;
        if (part.startsWith(u'~')) {
            g.undated = true;
            part = part.mid(1);
        }
        const qsizetype colon = part.indexOf(u':');
        if (colon < 0)
            return std::nullopt;
        const std::optional<qint64> day = dayOfText(part.left(colon));
        if (!day)
            return std::nullopt;
        g.day = *day;
        for (QStringView t : part.mid(colon + 1).split(u',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const int threshold = t.toInt(&ok);
            if (!ok)
                return std::nullopt;
            g.thresholds << threshold;
        }
        groups.push_back(std::move(g));
    }
    if (groups.empty())
        return std::nullopt;
    return groups;
}

bool ExpiryAlertMarks::wasShown(const QString &item, qint64 expiryDay, int threshold) const
{
    const auto found = _entries.constFind(keyOf(item));
    if (found == _entries.constEnd())
        return false;
    for (const Group &g : *found) {
        if (!g.thresholds.contains(threshold))
            continue;
        if (!g.undated && g.day == expiryDay)
            return true;
        // Shown by an earlier build for this date only when the date had reached the threshold by then.
        if (g.undated && expiryDay - g.day <= threshold)
            return true;
    }
    return false;
}

void ExpiryAlertMarks::writeTo(const kovra::Box<QString> &box, QHash<QString, Groups> &entries,
                               const QHash<QString, Groups> &changed)
{
    if (changed.isEmpty())
        return;
    std::vector<std::pair<kovra::Key, QString>> puts;
    std::vector<kovra::Key> deletes;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (it.value().empty())
            deletes.emplace_back(it.key());
        else
            puts.emplace_back(it.key(), encode(it.value()));
    }
    if (!puts.empty())
        box.putAll(puts);
    if (!deletes.empty())
        box.deleteAll(deletes);
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        if (it.value().empty())
            entries.remove(it.key());
        else
            entries.insert(it.key(), it.value());
    }
}

void ExpiryAlertMarks::write(const QHash<QString, Groups> &changed)
{
    writeTo(_box, _entries, changed);
}

void ExpiryAlertMarks::markShown(const std::vector<Shown> &shown)
{
    QHash<QString, Groups> changed;
    for (const Shown &s : shown) {
        const QString key = keyOf(s.item);
        auto at = changed.find(key);
        if (at == changed.end())
            at = changed.insert(key, _entries.value(key));
        Groups &groups = *at;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group &g) { return !g.undated && g.day == s.expiryDay; });
        if (group == groups.end())
            group = groups.insert(groups.end(), Group{s.expiryDay, false, {}});
        if (!group->thresholds.contains(s.threshold))
            group->thresholds << s.threshold;
    }
    write(changed);
}

void ExpiryAlertMarks::settleCheck(qint64 today, const std::vector<std::pair<QString, qint64>> &found)
{
    QSet<QPair<QString, qint64>> seen;
    seen.reserve(qsizetype(found.size()));
    for (const auto &[item, day] : found)
        seen.insert({keyOf(item), day});
    QHash<QString, Groups> changed;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        Groups kept;
        for (const Group &g : it.value()) {
            const bool gone = g.undated
                                  ? g.day + kUndatedDays < today
                                  : g.day < today || (isAlertDay(g.day - today) && !seen.contains({it.key(), g.day}));
            if (!gone)
                kept.push_back(g);
        }
        if (kept.size() != it.value().size())
            changed.insert(it.key(), std::move(kept));
    }
    write(changed);
}

void ExpiryAlertMarks::addUndatedTo(const QHash<QString, Groups> &entries, QHash<QString, Groups> &changed,
                                    const std::vector<std::pair<QString, int>> &marks, qint64 today)
{
    for (const auto &[item, threshold] : marks) {
        const QString key = keyOf(item);
        auto at = changed.find(key);
        if (at == changed.end())
            at = changed.insert(key, entries.value(key));
        Groups &groups = *at;
        auto group = std::find_if(groups.begin(), groups.end(), [](const Group &g) { return g.undated; });
        if (group == groups.end())
            group = groups.insert(groups.end(), Group{today, true, {}});
        if (!group->thresholds.contains(threshold))
            group->thresholds << threshold;
    }
}

void ExpiryAlertMarks::addUndated(const std::vector<std::pair<QString, int>> &marks, qint64 today)
{
    QHash<QString, Groups> changed;
    addUndatedTo(_entries, changed, marks, today);
    write(changed);
}

void ExpiryAlertMarks::forgetUndated(const QString &item, int threshold)
{
    const QString key = keyOf(item);
    const auto found = _entries.constFind(key);
    if (found == _entries.constEnd())
        return;
    Groups groups = *found;
    bool forgot = false;
    for (Group &g : groups)
        if (g.undated)
            forgot = g.thresholds.removeAll(threshold) > 0 || forgot;
    if (!forgot)
        return;
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const Group &g) { return g.thresholds.isEmpty(); }),
                 groups.end());
    write({{key, groups}});
}

} // namespace orlumo
