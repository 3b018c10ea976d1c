#pragma once

#include "kovra/value.h"
#include "models/sync_record.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

namespace orlumo {

class AppContext;

// The attachment copies of this device: every picked file is copied into its company's folder under
// the application-support folder (or "./data" when that cannot be had),
//   <base>/orlumo/companies/<company key>/company_attachments
//   <base>/orlumo/companies/<company key>/workers/<worker key>
// and described by an attachment entry. Keys come from record ids and worker names, which reach this
// device from other people too, so a key is always one plain folder name inside the company's tree.
class AttachmentFiles : public QObject {
    Q_OBJECT
public:
    explicit AttachmentFiles(AppContext &ctx, QObject *parent = nullptr);

    // The installed one; without one, a service on the context installed at the time of each call.
    static AttachmentFiles &instance();
    static void setInstance(AttachmentFiles *files);

    // The application-support folder, or "./data" (created) when it cannot be had.
    QString baseFolder() const;
    // Where the copies live, and where the sync side puts the copies it downloads.
    QString attachmentRoot() const;
    QString downloadRoot() const;
    // The folders from which opening an attachment is allowed.
    QStringList openableFolders() const;
    // Whether a local path lies inside those folders; only such files are read, probed or shown.
    bool isOwnFile(const QString &path) const;

    // The company's folder name: its record id made safe, or "new_" and the epoch milliseconds now
    // when it has none (a company not stored yet).
    QString companyKey(const QString &recordId) const;
    // The worker's folder name: its name made safe, or "worker_" and its 1-based position in the list
    // when the name is missing or empty.
    static QString workerKey(const kovra::Value::Map &worker, int position);

    QString companyFolder(const QString &companyKey) const;
    QString workerFolder(const QString &companyKey, const QString &workerKey) const;
    // "<epoch ms>_<base name><extension>" for a picked file name, the milliseconds taken now.
    QString copyName(const QString &pickedFileName) const;

    // Creates folder, then copies the files one after another in order and gives their entries in
    // that order. The first failure throws AttachmentError; the copies made until then stay.
    QCoro::Task<MapList> copyInto(QString folder, QStringList files);

private:
    AttachmentFiles() = default;
    AppContext &ctx() const;

    AppContext *_ctx = nullptr;
};

} // namespace orlumo
