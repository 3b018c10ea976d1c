/*
 * Puts a backup's records together with the records held now, list by list and field by field.
 * Each list is indexed by recordId twice, from the records before catching up and from those
 * after, and a copied record that still has a counterpart goes through mergeFields with both. The
 * merged list then takes the place of the copied one, and the clashes are gathered beside it.
 */
#include "services/backup/restore_merge.h"

#include "models/account_model.h"

#include <QHash>

namespace orlumo {

using kovra::Value;

namespace {

struct ListKind {
    const char *key;
    const char *type;
    const char *nameField;
};

// Both names of the task list carry the type "task", so a clash reads the same whichever name the
// backup used.
constexpr ListKind kLists[] = {
    {"companies", "company", "name"},
    {"accounts", "account", "name"},
    {"transactions", "task", "content"},
    {"tasks", "task", "content"},
};

// Anything but a list gives an empty index. Elements without a non-empty string recordId are left
// out, and of two elements with the same id the later one stands.
QHash<QString, Value::Map> byRecordId(const Value &list)
{
    QHash<QString, Value::Map> out;
    if (!list.isList())
        return out;
    for (const Value &element : list.toList()) {
        if (!element.isMap())
            continue;
        const Value::Map &map = element.toMap();
        const Value &id = map.value("recordId");
        if (id.isString() && !id.toString().isEmpty())
            out.insert(id.toString(), map);
    }
    return out;
}

} // namespace

RestoreMerge mergeRestore(const Value::Map &data, const Value::Map &before, const Value::Map &now)
{
    RestoreMerge out;
    // Starting from the whole copy lets keys outside kLists, and lists skipped below, pass through
    // unchanged.
    out.data = data;
    for (const ListKind &kind : kLists) {
        const Value &copied = data.value(kind.key);
        if (!copied.isList())
            continue;
        // The tasks of the other boxes' form go by either name.
        const char *otherKey = QLatin1String(kind.key) == QLatin1String("tasks")          ? "transactions"
                               : QLatin1String(kind.key) == QLatin1String("transactions") ? "tasks"
                                                                                          : kind.key;
        QHash<QString, Value::Map> was = byRecordId(before.value(kind.key));
        // Each side falls back on its own: a copy with "tasks" can meet current records under
        // "transactions", and the result is still written under "tasks". For companies and
        // accounts the second look uses the same key and changes nothing.
        if (was.isEmpty())
            was = byRecordId(before.value(otherKey));
        QHash<QString, Value::Map> is = byRecordId(now.value(kind.key));
        if (is.isEmpty())
            is = byRecordId(now.value(otherKey));
        if (is.isEmpty())
            continue;
        Value::List merged;
        merged.reserve(copied.toList().size());
        for (const Value &element : copied.toList()) {
            if (!element.isMap()) {
                merged.push_back(element);
                continue;
            }
            const Value::Map &mine = element.toMap();
            const QString id = mine.value("recordId").isString() ? mine.value("recordId").toString() : QString();
            const auto server = is.constFind(id);
            // Without an id or a current counterpart there is nothing to merge with, so the copy's
            // record goes in whole.
            if (id.isEmpty() || server == is.constEnd()) {
                merged.push_back(element);
                continue;
            }
            // A record this machine did not have before catching up: the copy's values are the change.
            const auto base = was.constFind(id);
            const Value::Map &baseMap = base == was.constEnd() ? *server : *base;
            FieldMerge merge = mergeFields(baseMap, mine, baseMap, *server, false, syncFieldNames());
            if (QLatin1String(kind.type) == QLatin1String("account") &&
                merge.fromMine.contains(QStringLiteral("items")))
                merge.merged = AccountModel::withItemTotals(std::move(merge.merged));
            if (!merge.clashes.empty()) {
                SaveClashes told;
                told.type = QString::fromLatin1(kind.type);
                told.recordId = id;
                // The name refers into merge.merged, so the clash has to be filled in before that
                // map is moved into the list below.
                const Value &name = merge.merged.value(kind.nameField);
                told.recordName = name.isString() ? name.toString() : QString();
                told.clashes = std::move(merge.clashes);
                told.mineLost = true;
                out.clashes.push_back(std::move(told));
            }
            merged.emplace_back(std::move(merge.merged));
        }
        out.data[kind.key] = Value(std::move(merged));
    }
    return out;
}

} // namespace orlumo
