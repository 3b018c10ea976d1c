#pragma once
// File helpers of the attachment copies and the tables every screen that shows an attachment entry
// shares: which kind of file an extension names, whether it is an image, and which path of an entry
// to show or open (the local copy first, the server address otherwise).

#include "kovra/value.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

#include <stdexcept>

namespace orlumo {

// A file operation that failed; the text names the file and the cause.
class AttachmentError : public std::runtime_error {
public:
    explicit AttachmentError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

enum class FileKind { Pdf, TextDocument, Table, Slideshow, TextSnippet, ArchiveBox, Image, Video, Audio, Generic };

class AttachmentHelpers {
public:
    // Copies source to destination off the window's thread. An existing destination is replaced only
    // once the whole copy is written, so a failed copy never leaves half a file there.
    static QCoro::Task<> copyFileTo(QString source, QString destination);
    // Creates the folder with every missing parent when it does not exist.
    static QCoro::Task<> ensureDir(QString path);

    // The extension with its dot, compared without case; anything unknown is a generic file.
    static FileKind fileKind(const QString &extension);
    static bool isImageFile(const QString &extension);

    // Decodes the image at path (or in bytes) off the window's thread, already reduced to about
    // box (covering it when crop, fitting inside it otherwise), so a huge picture costs neither time
    // on the window's thread nor its full size in memory. A null image when it cannot be read.
    static QCoro::Task<QImage> loadScaledImage(QString path, QSize box, bool crop);
    static QCoro::Task<QImage> decodeScaledImage(QByteArray bytes, QSize box, bool crop);
    // The same on the calling thread (for the work itself and for tests).
    static QImage decodeScaled(const QString &path, const QByteArray &bytes, QSize box, bool crop);
};

// Which path of an attachment entry the screens use, given that the upload side may have turned
// `path` into a server address and kept the local copy under `localPath`.
namespace attachment_paths {

// Not empty and beginning "http://" or "https://".
bool isCloudAttachment(const QString &text);
// localPath when set; else path when it is a local one; else "".
QString localDisplayPath(const kovra::Value::Map &entry);
// path when it is a server address and localPath is missing or empty; else "".
QString networkDisplayPath(const kovra::Value::Map &entry);
// localPath when set; else path; else "".
QString openPath(const kovra::Value::Map &entry);

} // namespace attachment_paths

} // namespace orlumo
