#pragma once
// What expiry alerts were shown: one compact entry per alerted item in a box of its own, naming the
// expiry date each threshold was shown for. A renewed document alerts again at every threshold of its
// new date; an entry goes once it can no longer matter.

#include "kovra/kovra.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orlumo {

class ExpiryAlertMarks {
public:
    static inline const QString boxName = QStringLiteral("expiry_alert_marks");
    // Marks moved from an earlier build name no date: they stand for the days they could have been
    // shown on, and go this many days after the move (no alert is more than 90 days ahead).
    static constexpr qint64 kUndatedDays = 90;
    // The days before an expiry on which its alert is shown.
    static bool isAlertDay(qint64 days);

    // One alert shown: the item (label and item key, as in the alert key), the calendar day it expires
    // on (days since 1970-01-01) and the threshold.
    struct Shown {
        QString item;
        qint64 expiryDay = 0;
        int threshold = 0;
    };

    // Opens the box in folder; throws what the engine throws.
    ExpiryAlertMarks(kovra::KovraImpl &engine, const QString &folder);

    // Opening in steps, so that a large box is read (and marks of an earlier build are stored in it)
    // off the window thread: begin on the engine's thread, read on any one thread, then the constructor
    // below on the engine's thread again. Every begun opening is finished.
    struct Opening;
    // Throws what the engine throws (another process holding the box, say).
    static std::shared_ptr<Opening> beginOpen(kovra::KovraImpl &engine, const QString &folder);
    // Reads and decodes the box, then stores the undated marks (as addUndated does) in one write.
    static void read(kovra::KovraImpl &engine, Opening &opening, std::vector<std::pair<QString, int>> undated,
                     qint64 today) noexcept;
    // Why read could not store the undated marks it was given; nothing when it stored them or had none.
    static std::optional<QString> undatedFailure(const Opening &opening);
    // Finishes the opening; throws what the reading threw.
    ExpiryAlertMarks(kovra::KovraImpl &engine, Opening &opening);
    // Closes the box.
    ~ExpiryAlertMarks();
    ExpiryAlertMarks(const ExpiryAlertMarks &) = delete;
    ExpiryAlertMarks &operator=(const ExpiryAlertMarks &) = delete;

    bool wasShown(const QString &item, qint64 expiryDay, int threshold) const;
    // Stores them in one write; throws what the engine throws (memory then keeps the earlier marks).
    void markShown(const std::vector<Shown> &shown);
    // After a whole check on today that found items on the checked days (item, expiry day): every
    // date already past goes, and so does every date on a checked day that the check did not find (its
    // document was removed or its date changed). Throws what the engine throws.
    void settleCheck(qint64 today, const std::vector<std::pair<QString, qint64>> &found);
    // Marks of an earlier build (item, threshold), moved on today. Such a mark counts for an expiry day
    // only when the threshold was already reached for it on the day of the move.
    void addUndated(const std::vector<std::pair<QString, int>> &marks, qint64 today);
    // Sets an undated mark back, so the alert comes once more; throws what the engine throws.
    void forgetUndated(const QString &item, int threshold);

    // Items with an entry.
    qsizetype size() const { return _entries.size(); }
    // The box key of an item: a digest, as item names carry user text of any length.
    static QString keyOf(const QString &item);

private:
    struct Group {
        qint64 day = 0;       // the expiry day, or for undated marks the day they were moved
        bool undated = false; // moved from an earlier build
        QList<int> thresholds;
    };
    using Groups = std::vector<Group>;

    // Decodes every entry of box into entries; the keys that cannot be read go to unreadable.
    static void readEntries(const kovra::Box<QString> &box, QHash<QString, Groups> &entries,
                            std::vector<kovra::Key> &unreadable);
    static void dropUnreadable(const kovra::Box<QString> &box, const std::vector<kovra::Key> &unreadable);
    static void addUndatedTo(const QHash<QString, Groups> &entries, QHash<QString, Groups> &changed,
                             const std::vector<std::pair<QString, int>> &marks, qint64 today);
    static void writeTo(const kovra::Box<QString> &box, QHash<QString, Groups> &entries,
                        const QHash<QString, Groups> &changed);
    static QString encode(const Groups &groups);
    static std::optional<Groups> decode(const QString &text);
    // Writes the changed entries (empty groups delete theirs) and then takes them into memory.
    void write(const QHash<QString, Groups> &changed);

    kovra::Box<QString> _box;
    QHash<QString, Groups> _entries; // by box key
};

} // namespace orlumo
