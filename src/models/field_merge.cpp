#include "models/field_merge.h"

namespace orlumo {

using kovra::Value;

const QStringList &syncFieldNames()
{
    static const QStringList names{QStringLiteral("recordId"), QStringLiteral("rowVersion"),
                                   QStringLiteral("updatedAt"), QStringLiteral("deletedAt")};
    return names;
}

FieldMerge mergeFields(const Value::Map &mineBase, const Value::Map &mine, const Value::Map &theirsBase,
                       const Value::Map &theirs, bool mineWins, const QStringList &skipped)
{
    FieldMerge out;
    out.merged = theirs;
    std::vector<Value> keys = mine.keys();
    for (const Value &key : mineBase.keys())
        if (!mine.contains(key))
            keys.push_back(key);
    for (const Value &key : keys) {
        const QString name = key.isString() ? key.toString() : QString();
        if (skipped.contains(name))
            continue;
        const Value &now = mine.value(key);
        if (now == mineBase.value(key))
            continue; // mine left it as it was
        const Value &other = theirs.value(key);
        if (other == now)
            continue; // both made the same change
        if (other != theirsBase.value(key)) {
            out.clashes.push_back(FieldClash{name, mineWins ? now : other, mineWins ? other : now, mineWins});
            if (!mineWins)
                continue;
        }
        out.merged.insert(key, now);
        out.fromMine << name;
    }
    return out;
}

} // namespace orlumo
