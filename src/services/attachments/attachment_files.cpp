/*
 * Works out where this device's attachment copies live and puts picked files there. The path of a
 * copy grows from baseFolder() through the attachment root and a company key to the company's own
 * folder or a worker's. Keys are made first, from ids and names, and the folder methods join them
 * as given; copyInto() then fills a folder and returns one entry per file.
 */
#include "services/attachments/attachment_files.h"
#include "utils/private_files.h"

#include "models/company_entries.h"
#include "services/app/file_opener.h"
#include "services/attachments/attachment_helpers.h"
#include "utils/app_context.h"
#include "utils/file_names.h"
#include "utils/installed.h"

#include <QDir>
#include <QFileInfo>

namespace orlumo {

AttachmentFiles::AttachmentFiles(AppContext &ctx, QObject *parent) : QObject(parent), _ctx(&ctx) {}

AttachmentFiles &AttachmentFiles::instance()
{
    // Never deleted, and made without a context, so ctx() looks up the current one at each call.
    static AttachmentFiles *fallback = new AttachmentFiles;
    return Installed<AttachmentFiles>::get(*fallback);
}

AppContext &AttachmentFiles::ctx() const
{
    return _ctx ? *_ctx : AppContext::current();
}

void AttachmentFiles::setInstance(AttachmentFiles *files)
{
    Installed<AttachmentFiles>::set(files);
}

QString AttachmentFiles::baseFolder() const
{
    const QString support = ctx().paths().applicationSupport();
    if (!support.isEmpty())
        return support;
    makeMissingFoldersPrivate(QStringLiteral("./data"));
    return QStringLiteral("./data");
}

QString AttachmentFiles::attachmentRoot() const
{
    return baseFolder() + QStringLiteral("/orlumo/companies");
}

QString AttachmentFiles::downloadRoot() const
{
    return ctx().paths().documents() + QStringLiteral("/orlumo_attachments");
}

QStringList AttachmentFiles::openableFolders() const
{
    return {attachmentRoot(), downloadRoot()};
}

bool AttachmentFiles::isOwnFile(const QString &path) const
{
    return isInsideFolders(path, openableFolders());
}

QString AttachmentFiles::companyKey(const QString &recordId) const
{
    const QString key = safePathComponent(recordId);
    // The clock makes this key differ between calls, so a caller that needs the same folder again
    // must keep the key. Without a usable id, at 1700000000000 ms, it is "new_1700000000000".
    return key.isEmpty() ? QStringLiteral("new_%1").arg(ctx().clock().nowMs()) : key;
}

QString AttachmentFiles::workerKey(const kovra::Value::Map &worker, int position)
{
    const QString key = safePathComponent(entries::text(worker, QStringLiteral("name")));
    // Workers whose names give the same key share one folder.
    return key.isEmpty() ? QStringLiteral("worker_%1").arg(position) : key;
}

QString AttachmentFiles::companyFolder(const QString &companyKey) const
{
    return attachmentRoot() + u'/' + companyKey + QStringLiteral("/company_attachments");
}

QString AttachmentFiles::workerFolder(const QString &companyKey, const QString &workerKey) const
{
    return attachmentRoot() + u'/' + companyKey + QStringLiteral("/workers/") + workerKey;
}

QString AttachmentFiles::copyName(const QString &pickedFileName) const
{
    const entries::FileNameParts parts = entries::splitFileName(pickedFileName);
    // Base name and extension go in with one arg() call: a picked name that itself contains "%3"
    // stays as it is, where a chain of single calls would replace it.
    return QStringLiteral("%1_%2%3").arg(ctx().clock().nowMs()).arg(parts.baseName, parts.extension);
}

QCoro::Task<MapList> AttachmentFiles::copyInto(QString folder, QStringList files)
{
    // Runs for an empty list too, so the folder exists afterwards even when nothing is copied.
    co_await AttachmentHelpers::ensureDir(folder);
    MapList made;
    for (const QString &file : files) {
        const QFileInfo picked(file);
        const QString target = folder + u'/' + copyName(picked.fileName());
        co_await AttachmentHelpers::copyFileTo(file, target);
        // The entry gets the picked file's own name and size; only the target carries the time
        // prefix. It is added after the copy has succeeded.
        made.push_back(entries::attachmentEntry(picked.fileName(), target, picked.size(), ctx().clock().now()));
    }
    co_return made;
}

} // namespace orlumo
