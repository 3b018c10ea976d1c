/*
 * Merges two changed versions of a record field by field, comparing each side with a base of its
 * own. mergeFields starts from theirs and puts in what mine changed; lists of maps are matched by
 * entry id and merged down to single keys. Where both sides changed a value differently, mineWins
 * picks the one kept and a FieldClash records both. putValueAt writes a value at a field and path
 * such as a clash carries. markValuesBroughtBack alters a base beforehand, so that a value set
 * back to its base state still counts as changed in a later merge.
 */
#include "models/field_merge.h"

#include "models/company_entries.h"

#include <QHash>
#include <QSet>

namespace orlumo {

using kovra::Value;

const QStringList &syncFieldNames()
{
    static const QStringList names{QStringLiteral("recordId"), QStringLiteral("rowVersion"),
                                   QStringLiteral("updatedAt"), QStringLiteral("deletedAt")};
    return names;
}

// Turns dates into ISO text through nested maps and lists, so a date held as a value on one side
// equals the same date held as text on the other. Otherwise mergeFields would take the difference
// in kind for a change.
Value jsonForm(const Value &value)
{
    switch (value.type()) {
    case Value::Type::DateTime:
        return Value(value.toDateTime().toIso8601());
    case Value::Type::DateTimeWithoutTZ:
        return Value(value.toDateTimeWithoutTZ().toIso8601());
    case Value::Type::Map:
        return Value(jsonForm(value.toMap()));
    case Value::Type::List: {
        Value::List out;
        out.reserve(value.toList().size());
        for (const Value &element : value.toList())
            out.push_back(jsonForm(element));
        return Value(std::move(out));
    }
    default:
        return value;
    }
}

Value::Map jsonForm(const Value::Map &map)
{
    Value::Map out;
    out.reserve(map.size());
    for (const auto &[key, v] : map)
        out.insert(key.isString() ? key : Value(entries::textOf(key)), jsonForm(v));
    return out;
}

namespace {

QString nameOf(const Value &key)
{
    return key.isString() ? key.toString() : QString();
}

// A list of entries: every element a map. Null (or missing) counts as an empty one.
bool entryListOrNothing(const Value &v)
{
    if (v.isNull())
        return true;
    if (!v.isList())
        return false;
    for (const Value &element : v.toList())
        if (!element.isMap())
            return false;
    return true;
}

// What a person calls an entry.
QString entryNameOf(const Value::Map &entry)
{
    // The keys are tried in this order and blank text is passed over: a name of spaces with number
    // 12 gives "12".
    for (const char *key : {"name", "taskType", "recipient", "provider", "number", "originalName"}) {
        const QString text = entries::textOf(entry.value(key)).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// A list of maps indexed by entry id. byId holds copies with the id written in; order keeps the
// list's sequence, which a hash does not. The elements must be maps, which entryListOrNothing
// checks beforehand; null gives an empty index.
struct Entries {
    std::vector<QString> order;
    QHash<QString, Value::Map> byId;

    explicit Entries(const Value &list)
    {
        if (!list.isList())
            return;
        qsizetype index = 0;
        for (const Value &element : list.toList()) {
            Value::Map entry = element.toMap();
            QString id = entries::entryIdOf(entry, index);
            if (byId.contains(id)) // two entries under one id: the second is known by its place
                id += QStringLiteral("~") + QString::number(index);
            // Writes the id in where it is missing or differs, so stamped and unstamped copies of
            // an entry compare equal. A second "x" at index 2 becomes "x~2" and does not overwrite
            // the first in byId.
            if (!entry.contains(entries::kEntryId) || entry.value(entries::kEntryId) != Value(id)) {
                if (entry.contains(entries::kEntryId))
                    entry[entries::kEntryId] = id;
                else
                    entry.insert(entries::kEntryId, id);
            }
            order.push_back(id);
            byId.insert(id, std::move(entry));
            ++index;
        }
    }
    bool has(const QString &id) const { return byId.contains(id); }
    // The id must be present, as the end iterator for an unknown one must not be dereferenced; ask
    // has first or take the id from order.
    const Value::Map &at(const QString &id) const { return *byId.constFind(id); }
    // Equality as the record holds it: an entry's place id written in is no change of the entry.
    bool same(const QString &id, const Value::Map &other) const { return at(id) == other; }
};

// Merges one top-level field and gathers its clashes. mergeValue hands lists to mergeLists, which
// hands entries changed on both sides to mergeEntry, which goes back to mergeValue key by key.
struct Merger {
    bool mineWins = false;
    QString field;
    std::vector<FieldClash> clashes;

    void clash(const QStringList &path, const QString &entryName, const Value &mine, const Value &theirs)
    {
        // The kept value goes first and the losing one second, whichever side they come from.
        clashes.push_back(
            FieldClash{field, mineWins ? mine : theirs, mineWins ? theirs : mine, mineWins, path, entryName});
    }

    // Both sides changed the value (or it is a map whose keys are merged one by one).
    Value mergeValue(const Value &mineBase, const Value &mine, const Value &theirsBase, const Value &theirs,
                     const QStringList &path, const QString &entryName)
    {
        // A side equal to its base gives way to the other, and equal results need no clash. With
        // both bases 1, mine 2 and theirs 1 give 2; mine 2 and theirs 3 go on to the clash below.
        if (mine == mineBase)
            return theirs;
        if (theirs == theirsBase || theirs == mine)
            return mine;
        const bool lists = (mine.isList() || theirs.isList()) && entryListOrNothing(mineBase) &&
                           entryListOrNothing(mine) && entryListOrNothing(theirsBase) && entryListOrNothing(theirs);
        if (lists)
            return Value(mergeLists(mineBase, mine, theirsBase, theirs, path));
        clash(path, entryName, mine, theirs);
        return mineWins ? mine : theirs;
    }

    Value::Map mergeEntry(const Value::Map &mineBase, const Value::Map &mine, const Value::Map &theirsBase,
                          const Value::Map &theirs, const QStringList &path)
    {
        // Starting from theirs keeps its id and the keys that mine does not know. Keys found only
        // in mineBase are visited too, or a removal here would go unseen.
        Value::Map out = theirs;
        const QString name = entryNameOf(mine).isEmpty() ? entryNameOf(theirs) : entryNameOf(mine);
        std::vector<Value> keys = mine.keys();
        for (const Value &key : mineBase.keys())
            if (!mine.contains(key))
                keys.push_back(key);
        for (const Value &key : keys) {
            if (nameOf(key) == entries::kEntryId)
                continue;
            const Value merged = mergeValue(mineBase.value(key), mine.value(key), theirsBase.value(key),
                                            theirs.value(key), path + QStringList{nameOf(key)}, name);
            // A missing key reads as null, so one absent on both sides is not added. A key removed
            // here and left alone there ends up as null in the result.
            if (merged == out.value(key))
                continue;
            if (out.contains(key))
                out[key] = merged;
            else
                out.insert(key, merged);
        }
        return out;
    }

    Value::List mergeLists(const Value &mineBaseList, const Value &mineList, const Value &theirsBaseList,
                           const Value &theirsList, const QStringList &path)
    {
        // Goes through theirs first, which sets the order of the result, then places the entries
        // that only mine holds.
        const Entries mineBase(mineBaseList), mine(mineList), theirsBase(theirsBaseList), theirs(theirsList);
        std::vector<std::pair<QString, Value::Map>> result;
        for (const QString &id : theirs.order) {
            const Value::Map &t = theirs.at(id);
            const bool theirsChanged = !theirsBase.has(id) || !theirsBase.same(id, t);
            if (mine.has(id)) {
                const Value::Map &m = mine.at(id);
                // An entry unchanged on one side comes whole from the other; mergeEntry runs only
                // when both changed it and the results differ.
                if (mineBase.has(id)) {
                    if (mineBase.same(id, m) || m == t)
                        result.emplace_back(id, t);
                    else if (!theirsChanged)
                        result.emplace_back(id, m);
                    else
                        result.emplace_back(id, mergeEntry(mineBase.at(id), m,
                                                           theirsBase.has(id) ? theirsBase.at(id) : Value::Map(), t,
                                                           path + QStringList{id}));
                } else {
                    // Added on both sides under one id: every field the two give differently clashes.
                    result.emplace_back(id, m == t ? t : mergeEntry({}, m, {}, t, path + QStringList{id}));
                }
            } else if (mineBase.has(id)) {
                // Removed here.
                if (!theirsChanged)
                    continue;
                // Removed here but changed there: null stands for mine in the clash. If mine wins
                // the entry stays out, otherwise their changed entry is kept.
                clash(path + QStringList{id}, entryNameOf(t), Value(), Value(t));
                if (!mineWins)
                    result.emplace_back(id, t);
            } else {
                result.emplace_back(id, t); // added there
            }
        }
        // Entries of mine the other side does not hold: added here, or removed there.
        for (std::size_t i = 0; i < mine.order.size(); ++i) {
            const QString &id = mine.order[i];
            if (theirs.has(id))
                continue;
            const Value::Map &m = mine.at(id);
            // Held by theirsBase but not by theirs means removed there. Unchanged here, the entry
            // goes; changed here, it clashes and stays only if mine wins. An id theirsBase lacks
            // is kept without a clash.
            if (theirsBase.has(id)) {
                const bool mineChanged = !mineBase.has(id) || !mineBase.same(id, m);
                if (!mineChanged)
                    continue; // removed there, left alone here
                clash(path + QStringList{id}, entryNameOf(m), Value(m), Value());
                if (!mineWins)
                    continue;
            }
            // After the entry that comes before it here, wherever that stands now.
            std::size_t at = 0;
            // Looks back through mine for the nearest entry already in result; with none, the
            // entry goes to the front. If mine adds X and Y in [A, X, Y] and theirs is [A, B], X
            // lands after A and Y after X, giving [A, X, Y, B].
            for (std::size_t back = i; back > 0; --back) {
                const QString &before = mine.order[back - 1];
                const auto found = std::find_if(result.begin(), result.end(),
                                                [&](const auto &entry) { return entry.first == before; });
                if (found != result.end()) {
                    at = std::size_t(found - result.begin()) + 1;
                    break;
                }
            }
            result.insert(result.begin() + qsizetype(at), {id, m});
        }
        Value::List out;
        out.reserve(result.size());
        for (auto &[id, entry] : result)
            out.emplace_back(std::move(entry));
        return out;
    }
};

} // namespace

FieldMerge mergeFields(const Value::Map &mineBaseIn, const Value::Map &mineIn, const Value::Map &theirsBaseIn,
                       const Value::Map &theirsIn, bool mineWins, const QStringList &skipped)
{
    const Value::Map mineBase = jsonForm(mineBaseIn);
    const Value::Map mine = jsonForm(mineIn);
    const Value::Map theirsBase = jsonForm(theirsBaseIn);
    FieldMerge out;
    out.merged = jsonForm(theirsIn);
    std::vector<Value> keys = mine.keys();
    for (const Value &key : mineBase.keys())
        if (!mine.contains(key))
            keys.push_back(key);
    for (const Value &key : keys) {
        const QString name = nameOf(key);
        if (skipped.contains(name))
            continue;
        const Value &now = mine.value(key);
        const Value &base = mineBase.value(key);
        // An entry's place id written in changes nothing the person did.
        if (now == base || entries::withEntryIds(now) == entries::withEntryIds(base))
            continue; // mine left it as it was
        const Value other = out.merged.value(key);
        if (other == now)
            continue; // both made the same change
        // A new Merger per field, so its clashes carry that field's name. The path starts empty,
        // which putValueAt takes as the field itself.
        Merger merger{mineWins, name, {}};
        const Value merged = merger.mergeValue(base, now, theirsBase.value(key), other, {}, QString());
        for (FieldClash &clash : merger.clashes)
            out.clashes.push_back(std::move(clash));
        // Equal to theirs means nothing of mine got in. With base A, mine B, theirs C and mineWins
        // false, the field stays C and out of fromMine, though its clash is reported.
        if (merged == other)
            continue;
        if (out.merged.contains(key))
            out.merged[key] = merged;
        else
            out.merged.insert(key, merged);
        out.fromMine << name;
    }
    return out;
}

namespace {

// Stands in a base in place of a value that was brought back, so that mergeValue finds mine
// unequal to its base and treats it as changed.
const Value &changedHereMark()
{
    static const Value mark(Value::Map{{Value(QStringLiteral("~changed on this device~")), Value(true)}});
    return mark;
}

// Marks base where the step from before to after brought a value back to what base holds. With
// base 5, before 7 and after 5, base becomes the mark; after 6 needs none, since 6 already differs
// from 5. Returns whether base was altered.
bool markBroughtBack(Value &base, const Value &before, const Value &after)
{
    const bool lists = (base.isList() || before.isList() || after.isList()) && entryListOrNothing(base) &&
                       entryListOrNothing(before) && entryListOrNothing(after);
    if (!lists) {
        if (after != base || before == base)
            return false;
        base = changedHereMark();
        return true;
    }
    const Entries inBase(base), was(before), now(after);
    Value::List out;
    out.reserve(inBase.order.size());
    bool marked = false;
    for (const QString &id : inBase.order) {
        Value::Map entry = inBase.at(id);
        // Entries held by all three lists are compared key by key; the rest go over without a
        // mark.
        if (was.has(id) && now.has(id)) {
            const Value::Map &w = was.at(id);
            const Value::Map &n = now.at(id);
            std::vector<Value> keys = entry.keys();
            for (const Value &key : n.keys())
                if (!entry.contains(key))
                    keys.push_back(key);
            for (const Value &key : keys) {
                if (nameOf(key) == entries::kEntryId)
                    continue;
                Value v = entry.value(key);
                if (!markBroughtBack(v, w.value(key), n.value(key)))
                    continue;
                if (entry.contains(key))
                    entry[key] = v;
                else
                    entry.insert(key, v);
                marked = true;
            }
        }
        out.emplace_back(std::move(entry));
    }
    // The list built here has ids written in, so base takes it only when a mark was set and
    // otherwise stays as it was.
    if (marked)
        base = Value(std::move(out));
    return marked;
}

// Walks the path one step per call: a step is a key in a map and an entry id in a list. The path
// "#1", "phone" finds the entry "#1", then sets its "phone". False means the path could not be
// followed.
bool putInto(Value &container, const QStringList &path, qsizetype at, const Value &value)
{
    if (at >= path.size()) {
        container = value;
        return true;
    }
    const QString &step = path[at];
    if (container.isMap()) {
        Value::Map &map = container.asMap();
        if (!map.contains(step)) {
            if (at + 1 != path.size())
                return false;
            map.insert(step, value);
            return true;
        }
        return putInto(map[step], path, at + 1, value);
    }
    if (!container.isList() && !container.isNull())
        return false;
    if (container.isNull())
        container = Value(Value::List{});
    Value::List &list = container.asList();
    for (qsizetype i = 0; i < qsizetype(list.size()); ++i) {
        Value &element = list[std::size_t(i)];
        if (!element.isMap() || entries::entryIdOf(element.toMap(), i) != step)
            continue;
        // Null put at an entry itself removes the entry, matching the null mergeLists records for
        // a removed one. At a key inside an entry, null is stored as the value.
        if (at + 1 == path.size() && value.isNull()) {
            list.erase(list.begin() + i);
            return true;
        }
        return putInto(element, path, at + 1, value);
    }
    // The entry is gone: only a whole entry can be put back.
    if (at + 1 != path.size() || !value.isMap())
        return false;
    list.push_back(value);
    return true;
}

} // namespace

bool putValueAt(Value::Map &record, const QString &field, const QStringList &path, const Value &value)
{
    Value current = record.value(field);
    // Place ids shift when a list changes: taking "#0" out of two unstamped entries would turn
    // "#1" into "#0". Writing them in first keeps the remaining ids. record itself is written only
    // after putInto succeeds.
    if (!path.isEmpty())
        current = entries::withEntryIds(current);
    if (!putInto(current, path, 0, value))
        return false;
    if (record.contains(field))
        record[field] = current;
    else
        record.insert(field, current);
    return true;
}

bool markValuesBroughtBack(Value::Map &base, const Value::Map &before, const Value::Map &after,
                           const QStringList &skipped)
{
    // Compares in JSON form, as mergeFields does. base is replaced only when something was marked,
    // and is then in that form itself; skipped fields are carried over unmarked.
    Value::Map marked = jsonForm(base);
    const Value::Map was = jsonForm(before);
    const Value::Map now = jsonForm(after);
    std::vector<Value> keys = marked.keys();
    for (const Value &key : now.keys())
        if (!marked.contains(key))
            keys.push_back(key);
    bool any = false;
    for (const Value &key : keys) {
        if (skipped.contains(nameOf(key)))
            continue;
        Value v = marked.value(key);
        if (!markBroughtBack(v, was.value(key), now.value(key)))
            continue;
        if (marked.contains(key))
            marked[key] = v;
        else
            marked.insert(key, v);
        any = true;
    }
    if (any)
        base = std::move(marked);
    return any;
}

} // namespace orlumo
