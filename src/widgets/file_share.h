#pragma once
// Hands a finished document to the user under a suggested file name. This desktop has no share sheet:
// a save dialog asks where the bytes go. Tests install one that answers without a dialog.

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

namespace orlumo {

class FileSharer {
public:
    enum class Outcome { Shared, Cancelled, Failed };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString error; // set when Failed
    };
    using Done = std::function<void(Result)>;

    virtual ~FileSharer() = default;
    // Returns at once; done hears the outcome once (not when anchor's window goes away first).
    virtual void share(QWidget *anchor, const QByteArray &bytes, const QString &fileName, Done done) = 0;
    // The same for a document already in a file (sourcePath, left where it is): a large one need not be
    // held in memory. By default the file is read and handed to share().
    virtual void shareFile(QWidget *anchor, const QString &sourcePath, const QString &fileName, Done done);

    // The installed sharer; the save dialog when none is installed.
    static FileSharer &instance();
    // nullptr returns to the save dialog.
    static void setInstance(FileSharer *sharer);
};

// The system's file-save dialog, window-modal and without a nested event loop, starting in the
// documents folder; the bytes are written atomically where the user chooses, on the work pool so a
// large document does not hold up the window.
class SaveDialogSharer final : public FileSharer {
public:
    void share(QWidget *anchor, const QByteArray &bytes, const QString &fileName, Done done) override;
    void shareFile(QWidget *anchor, const QString &sourcePath, const QString &fileName, Done done) override;

private:
    // Asks where to, then runs write(chosen path) on the pool and tells done.
    static void ask(QWidget *anchor, const QString &fileName, std::function<Result(QString)> write, Done done);
};

} // namespace orlumo
