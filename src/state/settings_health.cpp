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
        if (category && event.category != *category)
            continue;
        ++taken;
        if (event.level == QLatin1String("error"))
            ++errors;
        if (taken == 10)
            break;
    }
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
        if (found == 3 && errors == 3)
            critical << category;
    }
    return critical;
}

int settingsHealthScore(const std::vector<SystemStatusEvent> &events)
{
    const double x = 0.5 * settingsSuccessRate(events) + 0.25 * settingsSuccessRate(events, QStringLiteral("update")) +
                     0.25 * settingsSuccessRate(events, QStringLiteral("sync")) -
                     12.0 * settingsCriticalCategories(events).size();
    return int(std::round(std::clamp(x, 0.0, 100.0)));
}

UpdateBlock updateBlockOf(const QJsonObject &record, bool english)
{
    UpdateBlock block{};
    const QString version = record.value(QLatin1String("version")).toString();
    block.title = (english ? QStringLiteral("Update ready to install: ") : QStringLiteral("تحديث جاهز للتثبيت: ")) +
                  (version.isEmpty() ? (english ? QStringLiteral("Unknown") : QStringLiteral("غير معروف")) : version);
    const auto notes = record.value(QLatin1String("releaseNotes"));
    if (notes.isString()) {
        block.notes = notes.toString();
    } else {
        QStringList lines;
        for (const auto &entry : record.value(QLatin1String("changelog")).toArray())
            lines << (entry.isString() ? entry.toString() : entry.toVariant().toString());
        block.notes = lines.join(QLatin1Char('\n'));
    }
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
    block.offerManualDownload = manual || !ready;
    return block;
}

std::optional<QUrl> safeDownloadUrl(const QJsonObject &record)
{
    const QUrl url(record.value(QLatin1String("download_url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace orlumo
