/*
 * Computes a health score from status events and derives the texts and switches of the update
 * block from a JSON record. The score mixes success rates with a deduction for categories that
 * keep failing; its helpers stop after the first few matches, so the events must come newest
 * first. The update block is filled as for an ordinary package, then partly overwritten when the
 * record carries a signature_check. Nothing is kept between calls, and absent JSON keys read as
 * empty text or false.
 */
#include "state/settings_health.h"

#include <QJsonArray>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace orlumo {

double settingsSuccessRate(const std::vector<SystemStatusEvent> &events, const std::optional<QString> &category)
{
    int taken = 0;
    int errors = 0;
    for (const auto &event : events) {
        // Skipped before counting, so the limit of ten applies to matching events and not to
        // events scanned.
        if (category && event.category != *category)
            continue;
        ++taken;
        if (event.level == QLatin1String("error"))
            ++errors;
        if (taken == 10)
            break;
    }
    // Avoids dividing by zero and lets a category without events count as healthy. Otherwise 1
    // error among 4 events gives 75.
    if (taken == 0)
        return 100.0;
    return double(taken - errors) / taken * 100.0;
}

QStringList settingsCriticalCategories(const std::vector<SystemStatusEvent> &events)
{
    QStringList critical;
    for (const char *name : {"update", "sync", "backup", "restore"}) {
        const QString category = QLatin1String(name);
        int found = 0;
        int errors = 0;
        for (const auto &event : events) {
            if (event.category != category)
                continue;
            ++found;
            if (event.level == QLatin1String("error"))
                ++errors;
            if (found == 3)
                break;
        }
        // Three events are required: a category with only two events, both errors, is not
        // critical.
        if (found == 3 && errors == 3)
            critical << category;
    }
    return critical;
}

// With an overall rate of 80, no update events (100), a sync rate of 50 and no critical category,
// 40 + 25 + 12.5 = 77.5 gives 78. Each critical category takes off 12, which can push the sum
// below zero, hence the clamp.
int settingsHealthScore(const std::vector<SystemStatusEvent> &events)
{
    const double x = 0.5 * settingsSuccessRate(events) + 0.25 * settingsSuccessRate(events, QStringLiteral("update")) +
                     0.25 * settingsSuccessRate(events, QStringLiteral("sync")) -
                     12.0 * settingsCriticalCategories(events).size();
    return int(std::round(std::clamp(x, 0.0, 100.0)));
}

UpdateBlock updateBlockOf(const QJsonObject &record, bool english)
{
    // The braces zero the flags that have no default of their own.
    UpdateBlock block{};
    const QString version = record.value(QLatin1String("version")).toString();
    block.title = (english ? QStringLiteral("Update ready to install: ") : QStringLiteral("تحديث جاهز للتثبيت: ")) +
                  (version.isEmpty() ? (english ? QStringLiteral("Unknown") : QStringLiteral("غير معروف")) : version);
    const auto notes = record.value(QLatin1String("releaseNotes"));
    // A string here wins even when empty; the changelog is read only if releaseNotes is missing or
    // of another type.
    if (notes.isString()) {
        block.notes = notes.toString();
    } else {
        QStringList lines;
        for (const auto &entry : record.value(QLatin1String("changelog")).toArray())
            lines << (entry.isString() ? entry.toString() : entry.toVariant().toString());
        block.notes = lines.join(QLatin1Char('\n'));
    }
    // A non-empty filePath is what marks the package as ready; the file itself is not looked at.
    const bool ready = !record.value(QLatin1String("filePath")).toString().isEmpty();
    const bool manual = record.value(QLatin1String("manual_install_required")).toBool();
    block.downloading = !ready;
    if (manual) {
        const QString reason = record.value(QLatin1String("manual_install_reason")).toString();
        if (!reason.isEmpty())
            block.warning = (english ? QStringLiteral("Automatic install unavailable: ")
                                     : QStringLiteral("تعذر التثبيت التلقائي: ")) +
                            reason;
        else
            block.warning = english ? QStringLiteral("Automatic install unavailable, please click Install now.")
                                    : QStringLiteral("تعذر التثبيت التلقائي، الرجاء الضغط على تثبيت الآن.");
    }
    block.installEnabled = ready;
    // A ready package that needs manual installing gets both choices, install and manual download.
    block.offerManualDownload = manual || !ready;
    const QString check = record.value(QLatin1String("signature_check")).toString();
    // Any non-empty value switches to the unverified form. It replaces the title and any
    // manual-install warning, and enables installing even without a filePath; notes and
    // offerManualDownload keep their values from above.
    if (!check.isEmpty()) {
        block.unverified = true;
        block.title =
            (english ? QStringLiteral("Update offered, not verified: ") : QStringLiteral("تحديث معروض غير موثّق: ")) +
            record.value(QLatin1String("version")).toString();
        block.downloading = false; // nothing is fetched until the person chooses
        block.installEnabled = true;
        block.warning = unverifiedUpdateQuestion(record, english);
    }
    return block;
}

QString unverifiedUpdateQuestion(const QJsonObject &record, bool english)
{
    const QString version = record.value(QLatin1String("version")).toString();
    QString by = record.value(QLatin1String("offered_by")).toString();
    // Falls back to the host of the download address when the record names no offerer.
    if (by.isEmpty())
        by = QUrl(record.value(QLatin1String("download_url")).toString()).host();
    // Only this exact value selects the wording about a signature that does not hold; any other
    // gives the unsigned wording.
    const bool doesNotHold =
        record.value(QLatin1String("signature_check")).toString() == QLatin1String("does_not_hold");
    // The texts go into one arg call, which substitutes in a single pass, so a "%2" inside the
    // version is not itself replaced.
    if (english)
        return QStringLiteral(
                   "Version %1 is offered by the server %2, %3. It was not installed: install it only if you "
                   "trust where it comes from.")
            .arg(version, by,
                 doesNotHold ? QStringLiteral("but the signature does not hold")
                             : QStringLiteral("but it is not signed by the program's maker"));
    return QStringLiteral("الإصدار %1 معروض من الخادم %2، %3. لم يُثبَّت: لا تثبّته إلا إذا كنت تثق بمصدره.")
        .arg(version, by,
             doesNotHold ? QStringLiteral("لكن توقيعه لا يصح") : QStringLiteral("لكنه غير موقّع من صانع البرنامج"));
}

std::optional<QUrl> safeDownloadUrl(const QJsonObject &record)
{
    // Strict parsing rejects a malformed address instead of repairing it, and a missing one is
    // invalid as well. QUrl lower-cases the scheme, so "HTTPS" passes the comparison below.
    const QUrl url(record.value(QLatin1String("download_url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace orlumo
