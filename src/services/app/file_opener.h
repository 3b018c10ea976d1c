#pragma once
// Opening attachment paths and putting text on the clipboard. Attachment paths arrive by sync from
// other people, so what may be opened is limited: web addresses go to the browser; a local file opens
// with its default program only when it lies inside one of the application's own attachment folders,
// and a file that can run a program asks first.

#include <QString>
#include <QStringList>
#include <QUrl>

namespace orlumo {

// The system side, replaced in tests.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    // Hands url to the system's default handler; false when nothing could take it.
    virtual bool openUrl(const QUrl &url) = 0;
    virtual void copyText(const QString &text) = 0;

    // The installed opener; the system one when none is installed.
    static FileOpener &instance();
    // nullptr returns to the system opener.
    static void setInstance(FileOpener *opener);
};

// QDesktopServices and the application clipboard.
class SystemFileOpener final : public FileOpener {
public:
    bool openUrl(const QUrl &url) override;
    void copyText(const QString &text) override;
};

enum class OpenVerdict {
    Nothing,   // an empty path
    Web,       // an http or https address: the browser
    LocalFile, // a file inside the allowed folders
    AskFirst,  // such a file that can run a program: only after the user agrees
    NotFound,  // no file there (the local copy may still have to be synced)
    Outside,   // a file outside the allowed folders, or an address that is not a web address
};

struct OpenPlan {
    OpenVerdict verdict = OpenVerdict::Nothing;
    QUrl url; // what to hand to the opener for Web, LocalFile and AskFirst
};

// Whether path names something inside one of folders. The text decides first, so a path elsewhere (a
// network share, another user's folder) is never touched; links are then resolved and checked again.
bool isInsideFolders(const QString &path, const QStringList &folders);
// The first half of that: decided on the text alone, nothing at path is looked up.
bool isNamedInsideFolders(const QString &path, const QStringList &folders);

// Decides what opening target (a path or a server address) may do. Folders are compared after links
// are resolved, so a link inside an allowed folder that points elsewhere is outside.
OpenPlan planOpen(const QString &target, const QStringList &allowedFolders);

// Executables, installers, scripts and shortcuts by their extension, or a file marked executable.
bool isRunnableFile(const QString &path);

} // namespace orlumo
