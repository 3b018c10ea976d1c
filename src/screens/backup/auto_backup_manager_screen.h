#pragma once
// The local copies of the current user key: a summary, "take a backup now", restoring the newest
// copy or any listed one, deleting a copy, and where the copies live. Work started here runs to its
// end when the page is closed meanwhile; only its messages are dropped.

#include "services/backup/auto_backup_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace orlumo {

class CustomTitleBar;
class TextLabel;

class AutoBackupManagerScreen : public QWidget {
    Q_OBJECT
public:
    explicit AutoBackupManagerScreen(AutoBackupService &service, QWidget *parent = nullptr);
    // On the application's local copies.
    explicit AutoBackupManagerScreen(QWidget *parent = nullptr);

    // Pushes the screen as a page over from's window.
    static AutoBackupManagerScreen *open(QWidget *from);

    // The copy "Restore Backup" offers: the newest of the first copy of each kind, daily before
    // weekly before monthly on equal times.
    static std::optional<BackupInfo> newestCopy(const std::map<QString, std::vector<BackupInfo>> &copies);
    // "يومي" / "Daily" and so on; any other kind as it is.
    static QString kindLabel(const QString &kind);

    void loadBackups();
    bool isLoading() const { return _loading; }
    const std::map<QString, std::vector<BackupInfo>> &backups() const { return _backups; }
    qint64 totalSize() const { return _totalSize; }

    // The flows of the buttons and row menus; each completes when its work has ended.
    static QCoro::Task<> takeBackupNow(QPointer<AutoBackupManagerScreen> self);
    static QCoro::Task<> restoreNewest(QPointer<AutoBackupManagerScreen> self);
    static QCoro::Task<> restoreCopy(QPointer<AutoBackupManagerScreen> self, BackupInfo copy);
    static QCoro::Task<> deleteCopy(QPointer<AutoBackupManagerScreen> self, BackupInfo copy);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void showLists();
    QWidget *copyRow(const BackupInfo &copy, QWidget *parent);

    AutoBackupService &_service;
    std::map<QString, std::vector<BackupInfo>> _backups{
        {QStringLiteral("daily"), {}}, {QStringLiteral("weekly"), {}}, {QStringLiteral("monthly"), {}}};
    bool _loading = true;
    qint64 _totalSize = 0;

    CustomTitleBar *_titleBar;
    QStackedWidget *_body;
    QScrollArea *_scroll;
    QWidget *_content;
};

} // namespace orlumo
