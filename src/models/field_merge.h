#pragma once
// Two saves of one record made from the same earlier version, put together field by field: a field only
// one side changed takes that side's value, so neither side's change is lost for another field's sake.
// Lists of entries (workers, their documents, logins, licences, attachments, account items) are put
// together entry by entry, by each entry's id: an entry added on either side stays, an entry changed on
// one side keeps that change, and inside an entry changed on both sides each field follows the field rule.

#include "kovra/value.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace orlumo {

// A field both sides changed, to different values: one value stood, the other did not.
struct FieldClash {
    QString field; // the record's own field
    kovra::Value kept;
    kovra::Value replaced;
    bool mineKept = false;
    // Below field, when the clash is inside a list: the entry's id, then the entry's own field (and so on
    // for a list inside the entry). Empty when the field itself clashed. Where a whole entry was removed
    // on one side and changed on the other, the path ends at the entry's id and the removed side's value
    // is null.
    QStringList path;
    // What the person calls the entry (a worker's name, a licence's name), when path is not empty.
    QString entryName;
};

struct FieldMerge {
    kovra::Value::Map merged; // theirs with mine's changes written in
    QStringList fromMine;     // the fields that took (some of) mine's value
    std::vector<FieldClash> clashes;
};

// Fields two saves of one record both changed: which record, and which values stood.
struct SaveClashes {
    QString type;       // "company", "account", "task"
    QString recordName; // what the person calls the record
    std::vector<FieldClash> clashes;
    // True when the values this device saved did not stand (another device's save reached the server
    // first); false when this device's save went over a value saved elsewhere.
    bool mineLost = false;
    QString recordId;
    // The record was removed for good on another device (clashes then hold this device's values).
    bool deletedElsewhere = false;
    // This device removed the record, and another device's change of it reached the server first: the
    // record stands as that change left it (the one clash's kept value), and putting it back removes it.
    bool removedHere = false;
};

// mineBase and theirsBase: each side's record as it was before its change (the same version, in each
// side's own form); mine and theirs: each side now. Fields named in skipped (the sync fields) stay as
// theirs. Where both changed a field (or an entry's field) differently, mine stands when mineWins,
// theirs otherwise. Values are compared and given in their JSON form (dates as ISO text); entries of a
// list that took part in an entry-wise merge all carry their id in merged.
FieldMerge mergeFields(const kovra::Value::Map &mineBase, const kovra::Value::Map &mine,
                       const kovra::Value::Map &theirsBase, const kovra::Value::Map &theirs, bool mineWins,
                       const QStringList &skipped = {});

// A save (before to after) of a record whose queued changes rest on base: where after brings a value back
// to base's that before had moved away from, base gets a mark there that equals no value, so that a merge of
// this device's changes on base still sees that place changed here (the person saved that value, and it
// meets another device's change of it like any other). Lists of entries are walked by entry id. Fields in
// skipped are left alone. True when something was marked.
bool markValuesBroughtBack(kovra::Value::Map &base, const kovra::Value::Map &before, const kovra::Value::Map &after,
                           const QStringList &skipped);

// The fields every synced record's map carries for sync, which a merge never takes from mine.
const QStringList &syncFieldNames();

// The value in its JSON form: dates as ISO-8601 text, maps with text keys, the rest as it is.
kovra::Value jsonForm(const kovra::Value &value);
kovra::Value::Map jsonForm(const kovra::Value::Map &map);

// Writes value at the clash's place in record (a record's map form): the field itself, or the entry's
// field inside a list, the entry put back (value a map) or taken out (value null) when the path ends at
// an entry. False when the place no longer exists (the entry was removed since).
bool putValueAt(kovra::Value::Map &record, const QString &field, const QStringList &path, const kovra::Value &value);

} // namespace orlumo
