/*
 * Runs start-up to one of two ends: the root window, or an error window whose closing ends the
 * process with an exit code. The launcher awaits start-up, builds the root window and shows it one
 * turn later; a failure in either step goes through one function that picks the exit code and
 * builds the error window. That window depends on no loaded setting, so it carries its text in
 * Arabic and English together. Trouble with the settings file does not stop the launch and is told
 * as a message on the root window.
 */
#include "screens/shell/app_launcher.h"

#include "screens/shell/my_app.h"
#include "screens/shell/notification_route.h"
#include "services/app/app_startup.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/settings_store.h"
#include "utils/text.h"
#include "widgets/icons.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// What the window says of the store, in each language.
struct StoreWords {
    QString arabic;
    QString english;
};

// The switch has no default, so a compiler that checks enum switches can point out a failure added
// later without words. Held breaks out to the final return, which also serves a value outside the
// enum.
StoreWords storeWords(StoreFailure failure)
{
    switch (failure) {
    case StoreFailure::ReadOnlyDisk:
        return {QStringLiteral("القرص الذي يحفظ بيانات البرنامج للقراءة فقط، فلا يُحفظ عليه شيء. اجعله قابلاً "
                               "للكتابة ثم أعد تشغيل البرنامج."),
                QStringLiteral("The disk that holds the application's data is read-only, so nothing can be saved "
                               "on it. Make it writable, then start the application again.")};
    case StoreFailure::Unreadable:
        return {QStringLiteral("تعذرت قراءة ملف من بيانات البرنامج، واسمه مكتوب أدناه. تحقق من الملف ومن القرص ثم "
                               "أعد تشغيل البرنامج."),
                QStringLiteral("A file of the application's data could not be read; its name is below. Check "
                               "the file and the disk, then start the application again.")};
    case StoreFailure::Held:
        break;
    }
    return {QStringLiteral("قد تكون نسخة أخرى من البرنامج مفتوحة. أغلقها ثم أعد تشغيل البرنامج."),
            QStringLiteral("Another copy of the application may be running. Close it, then start the application "
                           "again.")};
}

} // namespace

// For callers that know no store failure. Held's words show only when storeUnavailable is true;
// otherwise the general texts replace them.
StartupErrorWindow::StartupErrorWindow(const QString &message, bool storeUnavailable, QWidget *parent)
    : StartupErrorWindow(message, storeUnavailable, StoreFailure::Held, parent)
{
}

StartupErrorWindow::StartupErrorWindow(const QString &message, bool storeUnavailable, StoreFailure failure,
                                       QWidget *parent)
    : QWidget(parent)
{
    const StoreWords words = storeWords(failure);
    setObjectName(QStringLiteral("startupErrorWindow"));
    setWindowTitle(QStringLiteral("أورلومو كيسترين — Orlumo Kestrin"));
    // The launcher owns this window through a unique_ptr, so Qt must not delete it on close as
    // well, or it would be freed twice.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 24, 18);
    col->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    auto *icon = new IconView(Icon::Error, 32, this);
    icon->setColor(QColor(0xF4, 0x43, 0x36));
    titleRow->addWidget(icon);
    // Start-up has not loaded the language yet: both languages, Arabic first.
    auto *title =
        new TextLabel(storeUnavailable ? QStringLiteral("تعذر فتح قاعدة البيانات\nThe database could not be opened")
                                       : QStringLiteral("تعذر تشغيل البرنامج\nThe application could not start"),
                      this);
    title->setObjectName(QStringLiteral("startupErrorTitle"));
    QFont tf = title->font();
    tf.setBold(true);
    // Relative to the platform's own font: a 10 pt default gives a 12 pt title.
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    title->setFont(tf);
    titleRow->addWidget(title, 1);
    col->addLayout(titleRow);

    auto *arabic = new TextLabel(
        storeUnavailable ? words.arabic : QStringLiteral("حدث خطأ غير متوقع أثناء بدء التشغيل. أعد تشغيل البرنامج."),
        this);
    arabic->setObjectName(QStringLiteral("startupErrorArabic"));
    arabic->setWordWrap(true);
    arabic->setLayoutDirection(Qt::RightToLeft);
    arabic->setAlignment(Qt::AlignLeading | Qt::AlignVCenter); // the right side in right-to-left
    col->addWidget(arabic);
    auto *english = new TextLabel(
        storeUnavailable
            ? words.english
            : QStringLiteral("Something unexpected went wrong while starting. Start the application again."),
        this);
    english->setObjectName(QStringLiteral("startupErrorEnglish"));
    english->setWordWrap(true);
    english->setLayoutDirection(Qt::LeftToRight);
    english->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    col->addWidget(english);

    auto *details = new TextLabel(message, this);
    details->setObjectName(QStringLiteral("startupErrorMessage"));
    details->setWordWrap(true);
    // Lets the user select the message and copy it into a report.
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->setLayoutDirection(Qt::LeftToRight);
    details->setStyleSheet(QStringLiteral("QLabel { font-family: monospace; padding: 8px;"
                                          " background: rgba(128,128,128,30); border-radius: 6px; }"));
    col->addWidget(details);

    auto *close = new QPushButton(QStringLiteral("إغلاق / Close"), this);
    close->setObjectName(QStringLiteral("startupErrorClose"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    col->addWidget(close, 0, Qt::AlignHCenter);
    resize(520, sizeHint().height());
}

// Both the Close button and the window frame's own close control arrive here, so either one lets
// the launcher end the process.
void StartupErrorWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    emit closed();
}

AppLauncher::AppLauncher(AppContext &ctx, AuthService &auth, std::function<void(int)> exit, QObject *parent)
    : QObject(parent), _ctx(ctx), _startup(std::make_unique<AppStartup>(ctx, auth)), _exit(std::move(exit))
{
    // Filled in once here so that later calls need no check; calling an empty std::function would
    // throw.
    if (!_exit)
        _exit = [](int code) { QCoreApplication::exit(code); };
}

// Defined in this file, where AppStartup is a complete type, as the unique_ptr needs in order to
// delete it.
AppLauncher::~AppLauncher() = default;

// The coroutine uses the launcher's members after the await, so the launcher must outlive it.
QCoro::Task<> AppLauncher::launch()
{
    // Nothing may escape: a failure nobody awaits would leave a process without a window that never ends.
    try {
        co_await _startup->run(&handleNotificationTap);
    } catch (const StartupError &e) {
        // This handler has to stand before the catch-all, which would lose the kind of store
        // failure and show the general texts instead.
        fail(e.storeMessage(), true, e.failure());
        co_return;
    } catch (...) {
        const QString message = exceptionText(std::current_exception());
        qCCritical(lcStartup).noquote() << "start-up failed: " + message;
        fail(message, false);
        co_return;
    }
    try {
        qCInfo(lcStartup) << "root window opening";
        _root = std::make_unique<MyApp>();
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Without a primary screen the size passed is a default QSize, which is invalid (-1 by
        // -1), so initialSize has to cope with that.
        _root->resize(MyApp::initialSize(screen ? screen->availableGeometry().size() : QSize()));
        // Shown in the next turn: building the window and drawing its first frame in one turn held the
        // event loop for some 50 ms.
        QTimer::singleShot(0, _root.get(), [this, root = _root.get()] {
            // The root window is also the timer's context object: if it is destroyed before the
            // next turn, this call is dropped and the pointer is never used.
            root->show();
            reportSettingsFile();
        });
    } catch (...) {
        const QString message = exceptionText(std::current_exception());
        qCCritical(lcStartup).noquote() << "the root window could not be opened: " + message;
        // Removes a window that was built before a later step threw, so it does not linger beside
        // the error window; a timer already set for it goes too.
        _root.reset();
        fail(message, false);
    }
}

// A failed read has already happened, so it is asked for once; failed writes come later, so they
// are followed by signal. Call this once per root window, as a second connection would show each
// write failure twice.
void AppLauncher::reportSettingsFile()
{
    QWidget *root = _root.get();
    SettingsStore &settings = _ctx.settings();
    if (const std::optional<QString> unread = settings.readFailure())
        showSnackMessage(
            root,
            _tr("تعذرت قراءة ملف الإعدادات، فبدأ البرنامج بالإعدادات الأولى",
                "The settings file could not be read, so the application started with its first settings") +
                u'\n' + *unread,
            true);
    // With root as the context, the connection ends with the window and the captured pointer is
    // not used after it.
    connect(&settings, &SettingsStore::writeFailed, root, [root](const QString &message, const QString &detail) {
        showSnackMessage(
            root, _tr("تعذر حفظ الإعدادات: ", "The settings could not be saved: ") + message + u'\n' + detail, true);
    });
}

// Returns at once with the error window open; the process ends when that window is closed. A
// missing failure becomes Held, which matters only when storeUnavailable is true.
void AppLauncher::fail(const QString &message, bool storeUnavailable, std::optional<StoreFailure> failure)
{
    const int code = storeUnavailable ? storeUnavailableExitCode : startupFailedExitCode;
    try {
        _error = std::make_unique<StartupErrorWindow>(message, storeUnavailable, failure.value_or(StoreFailure::Held));
        connect(_error.get(), &StartupErrorWindow::closed, this, [this, code] { _exit(code); });
        _error->show();
    } catch (...) {
        // Without a window to tell it, the process still ends.
        qCCritical(lcStartup) << "the error window could not be shown";
        _error.reset();
        _exit(code);
    }
}

} // namespace orlumo
