#pragma once
// A fresh record store whose changes are queued into a recording queue, with a file picker, an opener
// and a remote image source that answer without dialogs, programs or network.

#include "kovra/kovra.h"
#include "models/company.h"
#include "services/app/file_opener.h"
#include "services/app/remote_image_source.h"
#include "services/attachments/attachment_files.h"
#include "services/records/database_service.h"
#include "support/fixture.h"
#include "support/record_store.h"
#include "support/shown_window.h"
#include "widgets/file_picker.h"

#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <vector>

namespace orlumo::test {

class QueueLog : public ChangeQueue {
public:
    struct Change {
        QString action;
        kovra::Value::Map data;
        QString recordId;
        QString type;
    };
    std::vector<Change> changes;
    QCoro::Task<> addToQueue(QString action, kovra::Value::Map data, QString recordId, QString type, bool) override;
    QCoro::Task<> flushQueue() override { co_return; }
    QCoro::Task<> resetPendingBackoff() override { co_return; }
    int pendingItemsCount() const override { return int(changes.size()); }
};

// Answers every pick with the files queued in answers (an empty list: a cancelled dialog).
class FakePicker : public FilePicker {
public:
    std::vector<QStringList> answers;
    int asked = 0;
    void pickFiles(QWidget *, std::function<void(QStringList)> onPicked) override;
};

class FakeOpener : public FileOpener {
public:
    std::vector<QUrl> opened;
    QString clipboard;
    bool succeeds = true;
    bool openUrl(const QUrl &url) override;
    void copyText(const QString &text) override { clipboard = text; }
};

class FakeRemoteImages : public RemoteImageSource {
public:
    std::vector<QUrl> fetched;
    QByteArray answer;
    QCoro::Task<QByteArray> fetch(QUrl url) override;
};

class DetailsTest : public OrlumoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores a new company through the store (stamped, queued like a user's add); the queue log is
    // cleared afterwards.
    std::shared_ptr<Company> store(const QString &name, const QString &ownerId = {});
    // A file of the given content under home()/picked.
    QString makeFile(const QString &relative, const QByteArray &content = "data");
    // A PNG of the given size.
    QString makeImage(const QString &path, QSize size);

    SwitchableWriteRight writeRight;
    QueueLog queue;
    FakePicker picker;
    FakeOpener opener;
    FakeRemoteImages remote;
    std::unique_ptr<AttachmentFiles> files;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
};

// A shown window in the given language and look, for screen tests.
class DetailsScreenTest : public ShownWindowTest<DetailsTest> {
protected:
    static void click(QWidget *w);
    // Clicks the confirm (true) or cancel (false) button of the open confirmation.
    void answer(bool confirm);
    // The message on screen now, or "".
    QString snackText() const;
};

} // namespace orlumo::test
