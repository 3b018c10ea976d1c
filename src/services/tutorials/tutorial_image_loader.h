#pragma once
// Reads a tutorial image for showing: a file of the tutorial image folder or an https address, read
// and decoded off the window thread, at the size it is shown at (a phone photo is never held at its
// full twelve megapixels for a box 220 pixels high). What was fetched is kept in a small disk cache,
// so a picture is downloaded once and not at every opening. Anything else gives no image.

#include <QCoro/QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

namespace orlumo {

class TutorialImageLoader {
public:
    // A larger download is refused.
    static constexpr qint64 kMaxDownloadBytes = 10LL * 1024 * 1024;
    static constexpr qint64 kDownloadLimitMs = 30'000;
    // The disk cache of fetched pictures is kept under this many bytes, the least recently used going.
    static constexpr qint64 kCacheBytes = 64LL * 1024 * 1024;

    enum class Fit { cover, contain };
    // A null image when the location may not be read, cannot be reached or is no image. box (in
    // device pixels) is what it is drawn into: the picture is decoded no larger than it takes to fill
    // it (cover) or to stand whole inside it (contain); an empty box decodes it whole.
    static QCoro::Task<QImage> load(QString location, QSize box = {}, Fit fit = Fit::cover);

    // The cache folder ("tutorial_image_cache" under the application support folder).
    static QString cacheFolder();
    // The cached copy of an address, when there is one.
    static QString cachedFile(const QString &address);
    // Decodes the bytes of the device at no more than the box needs (any thread).
    static QImage decodeScaled(QIODevice *device, QSize box, Fit fit);
};

} // namespace orlumo
