#pragma once
// Two saves of one record made from the same earlier version, put together field by field: a field only
// one side changed takes that side's value, so neither side's change is lost for another field's sake.

#include "kovra/value.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace orlumo {

// A field both sides changed, to different values: one value stood, the other did not.
struct FieldClash {
    QString field;
    kovra::Value kept;
    kovra::Value replaced;
    bool mineKept = false;
};

struct FieldMerge {
    kovra::Value::Map merged; // theirs with mine's changes written in
    QStringList fromMine;     // the fields that took mine's value
    std::vector<FieldClash> clashes;
};

// Fields two saves of one record both changed: which record, and which values stood.
struct SaveClashes {
    QString type;       // "company", "account", "task"
    QString recordName; // what the person calls the record
    std::vector<FieldClash> clashes;
    // True when the values this device saved did not stand (a pull brought a later save from another
    // device); false when this device's later save went over a value saved elsewhere.
    bool mineLost = false;
};

// mineBase and theirsBase: each side's record as it was before its change (the same version, in each
// side's own form); mine and theirs: each side now. Fields named in skipped (the sync fields) stay as
// theirs. Where both changed a field differently, mine stands when mineWins, theirs otherwise.
FieldMerge mergeFields(const kovra::Value::Map &mineBase, const kovra::Value::Map &mine,
                       const kovra::Value::Map &theirsBase, const kovra::Value::Map &theirs, bool mineWins,
                       const QStringList &skipped = {});

// The fields every synced record's map carries for sync, which a merge never takes from mine.
const QStringList &syncFieldNames();

} // namespace orlumo
