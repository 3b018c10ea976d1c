#pragma once
// The settings screen's health score over the newest status events, and what its update block shows
// for a pending-update record.

#include "services/status/system_status_service.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace orlumo {

// Share of non-error events among the first 10 (of category, when given); 100 without any.
double settingsSuccessRate(const std::vector<SystemStatusEvent> &events,
                           const std::optional<QString> &category = std::nullopt);
// Categories whose three newest events are all errors.
QStringList settingsCriticalCategories(const std::vector<SystemStatusEvent> &events);
// 0..100, halves rounded away from zero; 100 for no events.
int settingsHealthScore(const std::vector<SystemStatusEvent> &events);

// The update information block of a pending-update record.
struct UpdateBlock {
    QString title;    // "Update ready to install: " and the version
    QString notes;    // empty: none
    bool downloading; // not ready yet
    QString warning;  // empty: no manual-install warning
    bool installEnabled;
    bool offerManualDownload;
    // The package is not signed by the maker, or its signature does not hold: installing it is the
    // person's explicit choice, asked before anything is fetched or run.
    bool unverified = false;
};
// What the person is told before choosing to install an update without a signature that holds:
// what is offered, by whom, and what is wrong with its signature.
QString unverifiedUpdateQuestion(const QJsonObject &record, bool english);
UpdateBlock updateBlockOf(const QJsonObject &record, bool english);

// The record's download address when it may be opened: https only.
std::optional<QUrl> safeDownloadUrl(const QJsonObject &record);

} // namespace orlumo
