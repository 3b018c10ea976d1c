#pragma once

// What opening a box found damaged in its file, and what became of it.
#include <QString>

#include <QtGlobal>

namespace kovra {

struct RecoveryReport {
    QString box;                // the box's name
    QString path;               // its file
    QString keptAside;          // where the bytes from the first damage to the end were copied; empty: nowhere
    int damagedPlaces = 0;      // damaged stretches with intact frames after them
    bool cutEnd = false;        // the file ended in damage (a torn last write, as a rule), which was cut off
    qint64 damagedBytes = 0;    // of the damaged stretches and the cut end together
    qint64 framesKeptAfter = 0; // intact frames after the first damage, kept in the box
    qint64 framesLost = 0;      // writes the damage held, as far as their lengths tell: at least one a place
    qint64 records = 0;         // the box's records when asked
    // The damage could be neither kept aside nor removed: the box shows what is intact and takes no
    // writes until it is opened again.
    bool readOnly = false;

    // More than a torn last write: frames were lost with intact ones after them.
    bool damagedInTheMiddle() const { return damagedPlaces > 0; }
};

} // namespace kovra
