#pragma once
// The Google Drive copies: the switch of automatic uploads, what is known of the last uploads,
// "upload now", restoring the current copy or any listed one, and what the person should know.
// Work started here runs to its end when the page is closed meanwhile; only its messages are dropped.

#include "services/backup/cloud_backup_service.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QScrollArea;
class QStackedWidget;

namespace orlumo {

class CustomTitleBar;

class CloudBackupManagerScreen : public QWidget {
    Q_OBJECT
public:
    // A browser sign-in may take this long before its progress dialog can be cancelled.
    static constexpr qint64 kSignInCancelAfterMs = 120'000;
    static constexpr int kErrorShownChars = 120;

    explicit CloudBackupManagerScreen(GoogleDriveBackupService &drive, QWidget *parent = nullptr);
    // On the application's Drive copies.
    explicit CloudBackupManagerScreen(QWidget *parent = nullptr);

    // Pushes the screen as a page over from's window.
    static CloudBackupManagerScreen *open(QWidget *from);

    // "منذ 5 دقيقة" / "5 minutes ago" and so on up to a week, the date after that.
    static QString _formatDate(const std::optional<QDateTime> &when, const QDateTime &now);
    struct RowKind {
        QString label;
        QColor color;
    };
    // From the file name: current, weekly, monthly, or any other copy.
    static RowKind rowKind(const QString &name);
    // "2.0 KB" from a byte count text; "N/A" without one.
    static QString sizeText(const std::optional<QString> &size);
    // The date as screens show it and the local time ("10/03/2026 14:05", "10 Mar 2026 14:05").
    static QString modifiedText(const QString &modified);
    // The first 120 characters and "..." when longer.
    static QString shortenedError(const QString &error);

    bool isInfoLoading() const { return _infoLoading; }
    bool isListLoading() const { return _listLoading; }
    bool autoBackupOn() const { return _autoOn; }
    const std::vector<DriveBackupEntry> &entries() const { return _entries; }
    // Why the last listing could not list the folder, in the person's words; nothing after one that could.
    const std::optional<QString> &listProblem() const { return _listProblem; }

    // The page's flows; each completes when its work has ended.
    static QCoro::Task<> _loadBackupInfo(QPointer<CloudBackupManagerScreen> self);
    static QCoro::Task<> _loadCloudBackups(QPointer<CloudBackupManagerScreen> self);
    static QCoro::Task<> _toggleAutoBackup(QPointer<CloudBackupManagerScreen> self, bool enabled);
    static QCoro::Task<> _uploadBackup(QPointer<CloudBackupManagerScreen> self);
    // Uploads started from this page and not ended yet, on any of its openings.
    static int &uploadsRunning();
    static QCoro::Task<> _downloadBackup(QPointer<CloudBackupManagerScreen> self);
    static QCoro::Task<> _restoreFromSpecificBackup(QPointer<CloudBackupManagerScreen> self, DriveBackupEntry entry);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    struct BusyOutcome {
        QJsonObject result;
        QString failed; // what a thrown failure said
        bool givenUp = false;
    };
    static QCoro::Task<> reloadAll(QPointer<CloudBackupManagerScreen> self);
    // Runs work under a progress dialog that may be cancelled once a sign-in has taken too long.
    static QCoro::Task<BusyOutcome> underBusyDialog(QPointer<CloudBackupManagerScreen> self, QString text,
                                                    std::function<QCoro::Task<QJsonObject>()> work);
    static QCoro::Task<> restoreWith(QPointer<CloudBackupManagerScreen> self, QString message,
                                     std::function<QCoro::Task<QJsonObject>()> restore);
    void rebuild();
    QWidget *entryRow(const DriveBackupEntry &entry, QWidget *parent);

    GoogleDriveBackupService &_drive;
    CloudBackupService _cloud;
    bool _infoLoading = false;
    bool _autoOn = false;
    std::optional<QDateTime> _lastSuccess;
    std::optional<bool> _lastAttemptOk;
    std::optional<QString> _lastError;
    std::optional<QDateTime> _lastAttempt;
    bool _listLoading = false;
    std::vector<DriveBackupEntry> _entries;
    std::optional<QString> _listProblem;

    CustomTitleBar *_titleBar;
    QStackedWidget *_body;
    QScrollArea *_scroll;
};

} // namespace orlumo
