/*
 * Copies files, creates folders and decodes reduced images on the work pool, and sorts extensions
 * and entry paths into what the screens need. The coroutines hand the pool lambdas their own
 * copies of the arguments and await the future; file failures come back as AttachmentError,
 * unreadable images as null ones. Both image loaders end in decodeScaled(), which does the work on
 * whichever thread calls it.
 */
#include "services/attachments/attachment_helpers.h"
#include "utils/private_files.h"

#include "models/company_entries.h"
#include "utils/work_pool.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

namespace orlumo {

namespace {

// What one image may take in memory while it is decoded, whatever its file claims.
constexpr int kDecodeLimitMb = 128;

} // namespace

QCoro::Task<> AttachmentHelpers::copyFileTo(QString source, QString destination)
{
    // Named futures: g++ 12 mishandles temporaries that hold texts inside a co_await expression.
    // Whole or not at all: a copy cut short by a full disk never stands in for the picked file.
    QFuture<std::optional<WriteFailure>> copying = QtConcurrent::run(
        &workPool(), [source, destination] { return copyFileWhole(source, destination, kUsualFileRights); });
    const std::optional<WriteFailure> failure = co_await copying;
    if (failure)
        throw AttachmentError(failure->message() + u'\n' + failure->detail());
}

QCoro::Task<> AttachmentHelpers::ensureDir(QString path)
{
    QFuture<bool> making = QtConcurrent::run(&workPool(), [path] { return makeMissingFoldersPrivate(path); });
    const bool made = co_await making;
    // The second test also refuses a path at which something other than a folder stands.
    if (!made || !QFileInfo(path).isDir())
        throw AttachmentError(QStringLiteral("%1: cannot create folder").arg(path));
}

// The dot is part of the match: ".PDF" gives Pdf, while "pdf" falls through to Generic.
FileKind AttachmentHelpers::fileKind(const QString &extension)
{
    const QString e = extension.toLower();
    if (e == u".pdf")
        return FileKind::Pdf;
    if (e == u".doc" || e == u".docx")
        return FileKind::TextDocument;
    if (e == u".xls" || e == u".xlsx")
        return FileKind::Table;
    if (e == u".ppt" || e == u".pptx")
        return FileKind::Slideshow;
    if (e == u".txt")
        return FileKind::TextSnippet;
    if (e == u".zip" || e == u".rar")
        return FileKind::ArchiveBox;
    if (isImageFile(e))
        return FileKind::Image;
    if (e == u".mp4" || e == u".avi" || e == u".mov")
        return FileKind::Video;
    if (e == u".mp3" || e == u".wav")
        return FileKind::Audio;
    return FileKind::Generic;
}

bool AttachmentHelpers::isImageFile(const QString &extension)
{
    static const QStringList images{QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                    QStringLiteral(".gif"), QStringLiteral(".bmp"),  QStringLiteral(".webp")};
    return images.contains(extension.toLower());
}

QImage AttachmentHelpers::decodeScaled(const QString &path, const QByteArray &bytes, QSize box, bool crop)
{
    // Declared before the reader, which keeps a pointer to it, so it is destroyed after the
    // reader.
    QBuffer buffer;
    QImageReader reader;
    // An empty path is the sign to read from bytes; with a path given, bytes are ignored.
    if (path.isEmpty()) {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    } else {
        reader.setFileName(path);
    }
    // A static setting of QImageReader: it applies to every reader in the process, not to this one
    // alone.
    reader.setAllocationLimit(kDecodeLimitMb);
    reader.setAutoTransform(true);
    // The size as stored, before the automatic turn. It is invalid when the format cannot tell it
    // in advance; the picture is then decoded whole and reduced further down.
    const QSize full = reader.size();
    if (full.isValid() && !box.isEmpty()) {
        // Twice the box leaves room for high-density screens; never larger than the picture.
        const QSize target = full.scaled(box * 2, crop ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        // For a 4000x3000 picture and a 100x100 box the target is 200x150, or 266x200 with crop. A
        // 10000x10 strip would come to 200x0, which expandedTo() raises to 200x1, since an empty
        // size cannot be decoded into.
        if (target.width() < full.width() && target.height() < full.height())
            reader.setScaledSize(target.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull() || box.isEmpty())
        return image;
    // Catches what the reader did not reduce enough, such as a picture of unknown size or one
    // turned after scaling: 4000x3000 for a 200x100 box is read as 266x200, turned to 200x266, and
    // brought down here to fit 400x200.
    if (image.width() > box.width() * 2 || image.height() > box.height() * 2)
        image = image.scaled(box * 2, crop ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    return image;
}

QCoro::Task<QImage> AttachmentHelpers::loadScaledImage(QString path, QSize box, bool crop)
{
    // Must return here: decodeScaled() would take the empty path as a request to read bytes.
    if (path.isEmpty())
        co_return QImage();
    QFuture<QImage> decoding =
        QtConcurrent::run(&workPool(), [path, box, crop] { return decodeScaled(path, {}, box, crop); });
    co_return co_await decoding;
}

QCoro::Task<QImage> AttachmentHelpers::decodeScaledImage(QByteArray bytes, QSize box, bool crop)
{
    if (bytes.isEmpty())
        co_return QImage();
    // Capturing the bytes copies only a reference, as QByteArray shares its data.
    QFuture<QImage> decoding =
        QtConcurrent::run(&workPool(), [bytes, box, crop] { return decodeScaled({}, bytes, box, crop); });
    co_return co_await decoding;
}

namespace attachment_paths {

bool isCloudAttachment(const QString &text)
{
    return !text.isEmpty() && entries::isServerPath(text);
}

// For one entry at most one of this and networkDisplayPath() is non-empty, so a screen can ask
// both. A server address in path with localPath set gives the local copy here and "" there.
QString localDisplayPath(const kovra::Value::Map &entry)
{
    const QString local = entries::text(entry, QStringLiteral("localPath"));
    if (!local.isEmpty())
        return local;
    const QString path = entries::text(entry, QStringLiteral("path"));
    return isCloudAttachment(path) ? QString() : path;
}

QString networkDisplayPath(const kovra::Value::Map &entry)
{
    const QString path = entries::text(entry, QStringLiteral("path"));
    if (!isCloudAttachment(path))
        return QString();
    return entries::text(entry, QStringLiteral("localPath")).isEmpty() ? path : QString();
}

QString openPath(const kovra::Value::Map &entry)
{
    // Unlike localDisplayPath(), this can return a server address, so the caller has to handle
    // both kinds.
    const QString local = entries::text(entry, QStringLiteral("localPath"));
    return local.isEmpty() ? entries::text(entry, QStringLiteral("path")) : local;
}

} // namespace attachment_paths

} // namespace orlumo
