/*
 * Builds the surroundings of the detail tests and takes them down again. SetUp opens a database
 * whose write right and change queue are test doubles, then registers the attachment files,
 * picker, opener and image source as the shared instances that application code reaches. The
 * doubles record what they are asked and give prepared answers, which tests set beforehand and
 * read afterwards. The screen helpers send real mouse clicks.
 */
#include "details_fixture.h"

#include "support/task_result.h"
#include "widgets/snack_message.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>

namespace orlumo::test {

QCoro::Task<> QueueLog::addToQueue(QString action, kovra::Value::Map data, QString recordId, QString type, bool)
{
    // A QCoro task starts running as soon as it is called, so the change is in the log even when
    // the caller does not await the task.
    changes.push_back({action, std::move(data), recordId, type});
    co_return;
}

void FakePicker::pickFiles(QWidget *, std::function<void(QStringList)> onPicked)
{
    ++asked;
    QStringList files;
    // Answers are used up from the front, one per pick. The callback runs before pickFiles
    // returns, so a test has to queue its answer before the click that opens the picker.
    if (!answers.empty()) {
        files = answers.front();
        answers.erase(answers.begin());
    }
    onPicked(files);
}

bool FakeOpener::openUrl(const QUrl &url)
{
    // Recorded before the result is given, so a refused opening shows up in the log too.
    opened.push_back(url);
    return succeeds;
}

QCoro::Task<QByteArray> FakeRemoteImages::fetch(QUrl url)
{
    fetched.push_back(url);
    co_return answer;
}

void DetailsTest::SetUp()
{
    OrlumoTest::SetUp();
    engine = std::make_unique<kovra::KovraImpl>();
    DatabaseNeighbours n;
    n.writeRight = &writeRight;
    n.changeQueue = &queue;
    db = std::make_unique<DatabaseService>(ctx(), *engine, n);
    const auto opened = trackTask(db->initialize());
    // There is no wait here: initialize() has to finish within the call, and a task still pending
    // counts as a failed setup.
    ASSERT_TRUE(opened->done && opened->error.isEmpty()) << opened->error.toStdString();
    files = std::make_unique<AttachmentFiles>(ctx());
    AttachmentFiles::setInstance(files.get());
    FilePicker::setInstance(&picker);
    FileOpener::setInstance(&opener);
    RemoteImageSource::setInstance(&remote);
}

void DetailsTest::TearDown()
{
    // The shared pointers are cleared before the objects behind them go. The database is then
    // destroyed before the engine, because it was constructed with a reference to it.
    RemoteImageSource::setInstance(nullptr);
    FileOpener::setInstance(nullptr);
    FilePicker::setInstance(nullptr);
    AttachmentFiles::setInstance(nullptr);
    files.reset();
    db.reset();
    engine.reset();
    OrlumoTest::TearDown();
}

std::shared_ptr<Company> DetailsTest::store(const QString &name, const QString &ownerId)
{
    auto c = std::make_shared<Company>();
    c->name = name;
    c->ownerId = ownerId;
    db->addCompany(c);
    queue.changes.clear();
    return c;
}

QString DetailsTest::makeFile(const QString &relative, const QByteArray &content)
{
    const QString path = home() + QStringLiteral("/picked/") + relative;
    // Creates missing parent folders, so the relative name may contain subfolders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

QString DetailsTest::makeImage(const QString &path, QSize size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x21, 0x96, 0xF3));
    sky.setColorAt(1, QColor(0xFF, 0xC1, 0x07));
    // A new QImage starts with undefined pixels, so the gradient has to fill the whole area before
    // the circle is drawn.
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(0x4C, 0xAF, 0x50));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(size.width() / 2.0, size.height() / 2.0), size.height() / 3.0, size.height() / 3.0);
    // Painting must have ended before the image is saved. The file format follows from the suffix
    // of the path.
    p.end();
    EXPECT_TRUE(image.save(path));
    return path;
}

void DetailsScreenTest::click(QWidget *w)
{
    // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    flush();
}

void DetailsScreenTest::answer(bool confirm)
{
    auto *button =
        find<QPushButton>(confirm ? QStringLiteral("confirmDialogConfirm") : QStringLiteral("confirmDialogCancel"));
    ASSERT_TRUE(button) << "no confirmation open";
    click(button);
}

QString DetailsScreenTest::snackText() const
{
    return SnackHost::of(window())->currentText();
}

} // namespace orlumo::test
