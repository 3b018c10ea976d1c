#pragma once
// The tutorial image folder and where an image location may be read from. Pages keep their images as
// an address or a path; only files inside the tutorial image folder and https addresses are ever read,
// whatever a tutorial from the server names. A picked image is copied into the folder, so that it is
// found there and stays when the original is moved.

#include <QString>

#include <optional>

namespace orlumo {

class ImageService {
public:
    // 5 MB: a picked file of exactly this size is accepted.
    static constexpr qint64 kMaxImageBytes = 5LL * 1024 * 1024;

    // "tutorial_images" under the documents folder.
    static QString imagesDirectoryPath();
    // Makes the folder; a failure is logged.
    static void initialize();
    // path unchanged when absolute, else inside the image folder.
    static QString getAbsoluteImagePath(const QString &path);

    // A location starting with "http" is an address, anything else a file.
    static bool isWebLocation(const QString &location);
    // The https address to fetch, or nothing (http, other schemes, no host).
    static std::optional<QString> fetchableAddress(const QString &location);
    // The existing file inside the image folder the location names, or nothing (outside the folder,
    // through a link that leaves it, or missing).
    static std::optional<QString> readableFile(const QString &location);

    enum class PickResult { stored, tooLarge, failed };
    struct Picked {
        PickResult result = PickResult::failed;
        QString location; // relative to the folder, when stored
        QString error;    // why it failed
    };
    // Whether the file decodes as a picture (any thread; a whole decode, so it belongs off the window's).
    static bool decodesAsImage(const QString &path);
    // Checks the size of the chosen file and copies it into the folder under a new name.
    static Picked storePickedImage(const QString &path);
};

} // namespace orlumo
