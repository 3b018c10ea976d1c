#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orlumo {

// Plain forms of the worker entry and worker documents that buildWorkers makes;
// the company editor turns them into its record maps (an absent optional is a
// missing key, and every worker gets an empty attachment list).
struct ImportedWorkerDocument {
    QString name;
    std::optional<QString> number;
    std::optional<QString> expiryDate; // local ISO-8601 text
    friend bool operator==(const ImportedWorkerDocument &, const ImportedWorkerDocument &) = default;
};

struct ImportedWorker {
    QString uiId;
    QString name;
    QString iqama;
    QString phone;
    QString job;
    QString nationality;
    std::optional<QString> expiry; // local ISO-8601 text, or null
    QList<ImportedWorkerDocument> documents;
};

} // namespace orlumo
