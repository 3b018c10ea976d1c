/*
 * Builds the texts for the restore question, using the same counts line for the file and for the
 * present records so that the two can be compared number by number.
 */
#include "state/restore_question.h"

#include "utils/text.h"

#include <QDateTime>

namespace orlumo {

QString backupDateText(const kovra::Value &timestamp)
{
    // A time stamp that is not a string becomes empty text, fails both parses and ends as the
    // unknown label.
    const QString text = timestamp.isString() ? timestamp.toString() : QString();
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        return _tr("غير معروف", "Unknown");
    return leftToRight(when.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

QString recordCountsText(const RecordCounts &counts)
{
    // Each arg fills the lowest number left, so the calls must keep this order. The transactions
    // count is the one shown as tasks.
    return _tr(QStringLiteral("المؤسسات: %1، الحسابات: %2، المهام: %3"),
               QStringLiteral("Companies: %1, accounts: %2, tasks: %3"))
        .arg(counts.companies)
        .arg(counts.accounts)
        .arg(counts.transactions);
}

QString restoreComparisonText(const std::optional<BackupSummary> &file, const RecordCounts &here)
{
    QString text = _tr("في الملف: ", "In the file: ");
    if (file)
        text += recordCountsText({file->companiesCount, file->accountsCount, file->transactionsCount});
    else
        text += _tr("تعذر قراءة محتواه", "its content could not be read");
    text += QLatin1Char('\n') + _tr("الموجود الآن: ", "Here now: ") + recordCountsText(here);
    text += QLatin1Char('\n') + _tr("يُحفظ الموجود الآن في النسخ المحلية تحت \"ما قبل الاستعادة\" لتتمكن من التراجع.",
                                    "What is here now is kept among the local backups under \"Before a restore\", "
                                    "so you can undo this.");
    return text;
}

} // namespace orlumo
