#pragma once
// Reads a tutorial image for showing: a file of the tutorial image folder or an https address, read
// and decoded off the window thread. Anything else gives no image.

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>

namespace orlumo {

class TutorialImageLoader {
public:
    // A larger download is refused.
    static constexpr qint64 kMaxDownloadBytes = 10LL * 1024 * 1024;
    static constexpr qint64 kDownloadLimitMs = 30'000;

    // A null image when the location may not be read, cannot be reached or is no image.
    static QCoro::Task<QImage> load(QString location);
};

} // namespace orlumo
