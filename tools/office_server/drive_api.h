#pragma once
// The Drive v3 files interface the backups use, per Google account: list with a query, get (metadata
// or media), create (metadata only, or with bytes as a multipart or media upload), update (metadata
// and bytes) and delete.

#include "drive_query.h"
#include "http_core.h"

namespace stand_in {

class OfficeStore;

class DriveApi {
public:
    explicit DriveApi(OfficeStore &store);

    // request is under /drive/v3/ or /upload/drive/v3/; accountId owns the bearer token.
    HttpResponse handle(const HttpRequest &request, const QString &accountId);

private:
    HttpResponse list(const HttpRequest &request, const QString &accountId);
    HttpResponse create(const HttpRequest &request, const QString &accountId, bool upload);
    HttpResponse update(const HttpRequest &request, const QString &accountId, const QString &id, bool upload);
    HttpResponse get(const HttpRequest &request, const QString &accountId, const QString &id);
    HttpResponse remove(const QString &accountId, const QString &id);

    QList<DriveFile> files(const QString &accountId);
    std::optional<DriveFile> file(const QString &accountId, const QString &id);

    OfficeStore &_store;
};

} // namespace stand_in
