/*
 * Maps the image locations kept in tutorials onto one folder on disk and decides which of them may
 * be read or fetched. A location is sorted by its prefix into address or file, and
 * fetchableAddress() or readableFile() then returns a value just when its checks pass, so callers
 * work with the returned value and not with the raw location. storePickedImage() copies a file in
 * and hands back its bare name, which getAbsoluteImagePath() later joins to the folder again. The
 * class holds no state; the folder is worked out from the current AppContext on each call.
 */
#include "services/tutorials/image_service.h"
#include "utils/private_files.h"

#include "models/tutorial_rating.h"
#include "utils/app_context.h"
#include "utils/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

namespace orlumo {

QString ImageService::imagesDirectoryPath()
{
    return AppContext::current().paths().documents() + QStringLiteral("/tutorial_images");
}

void ImageService::initialize()
{
    try {
        ensurePrivateFolder(imagesDirectoryPath());
    } catch (const PrivateFileError &) {
        qCWarning(lcTutorials).noquote() << QStringLiteral("خطأ في تهيئة خدمة الصور: ") + imagesDirectoryPath();
    }
}

QString ImageService::getAbsoluteImagePath(const QString &path)
{
    if (QDir::isAbsolutePath(path))
        return path;
    return QDir(imagesDirectoryPath()).filePath(path);
}

bool ImageService::isWebLocation(const QString &location)
{
    return location.startsWith(QLatin1String("http"));
}

std::optional<QString> ImageService::fetchableAddress(const QString &location)
{
    // Strict parsing makes a malformed address invalid instead of repairing it. The returned text
    // also names the cache file in the image loader.
    const QUrl url(location.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url.toString();
}

std::optional<QString> ImageService::readableFile(const QString &location)
{
    if (location.isEmpty() || isWebLocation(location))
        return std::nullopt;
    // Canonical paths have links and ".." resolved, so the prefix test compares real places. The
    // added slash keeps a sibling such as "tutorial_images_old" from matching.
    const QString folder = QFileInfo(imagesDirectoryPath()).canonicalFilePath();
    const QString file = QFileInfo(getAbsoluteImagePath(location)).canonicalFilePath(); // empty when missing
    if (folder.isEmpty() || file.isEmpty() || !file.startsWith(folder + u'/'))
        return std::nullopt;
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}

bool ImageService::decodesAsImage(const QString &path)
{
    QImageReader reader(path);
    // The reader's allocation limit refuses a small file that would unpack into a huge picture.
    return !reader.read().isNull();
}

ImageService::Picked ImageService::storePickedImage(const QString &path)
{
    Picked out;
    const QFileInfo info(path);
    if (!info.isFile()) {
        out.error = QStringLiteral("الملف غير موجود");
        return out;
    }
    if (info.size() > kMaxImageBytes) {
        out.result = PickResult::tooLarge;
        return out;
    }
    initialize();
    const QString suffix = info.suffix().toLower();
    // The generated name keeps two picked files called "photo.JPG" apart; the suffix is kept in
    // lower case.
    const QString name = TutorialRating::generateId() + (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
    if (copyFileWhole(path, QDir(imagesDirectoryPath()).filePath(name), kUsualFileRights)) {
        out.error = QStringLiteral("تعذر نسخ الصورة إلى مجلد الصور");
        return out;
    }
    out.result = PickResult::stored;
    out.location = name;
    return out;
}

} // namespace orlumo
