#include "screens/shell/app_launcher.h"

#include "screens/shell/my_app.h"
#include "screens/shell/notification_route.h"
#include "services/app/app_startup.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "widgets/icons.h"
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

StartupErrorWindow::StartupErrorWindow(const QString &message, bool storeUnavailable, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("startupErrorWindow"));
    setWindowTitle(QStringLiteral("أورلومو كيسترين — Orlumo Kestrin"));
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
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    title->setFont(tf);
    titleRow->addWidget(title, 1);
    col->addLayout(titleRow);

    auto *arabic = new TextLabel(
        storeUnavailable ? QStringLiteral("قد تكون نسخة أخرى من البرنامج مفتوحة. أغلقها ثم أعد تشغيل البرنامج.")
                         : QStringLiteral("حدث خطأ غير متوقع أثناء بدء التشغيل. أعد تشغيل البرنامج."),
        this);
    arabic->setWordWrap(true);
    arabic->setLayoutDirection(Qt::RightToLeft);
    arabic->setAlignment(Qt::AlignLeading | Qt::AlignVCenter); // the right side in right-to-left
    col->addWidget(arabic);
    auto *english = new TextLabel(
        storeUnavailable
            ? QStringLiteral(
                  "Another copy of the application may be running. Close it, then start the application again.")
            : QStringLiteral("Something unexpected went wrong while starting. Start the application again."),
        this);
    english->setWordWrap(true);
    english->setLayoutDirection(Qt::LeftToRight);
    english->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    col->addWidget(english);

    auto *details = new TextLabel(message, this);
    details->setObjectName(QStringLiteral("startupErrorMessage"));
    details->setWordWrap(true);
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

void StartupErrorWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    emit closed();
}

AppLauncher::AppLauncher(AppContext &ctx, AuthService &auth, std::function<void(int)> exit, QObject *parent)
    : QObject(parent), _startup(std::make_unique<AppStartup>(ctx, auth)), _exit(std::move(exit))
{
    if (!_exit)
        _exit = [](int code) { QCoreApplication::exit(code); };
}

AppLauncher::~AppLauncher() = default;

QCoro::Task<> AppLauncher::launch()
{
    // Nothing may escape: a failure nobody awaits would leave a process without a window that never ends.
    try {
        co_await _startup->run(&handleNotificationTap);
    } catch (const StartupError &e) {
        fail(e.storeMessage(), true);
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
        _root->resize(MyApp::initialSize(screen ? screen->availableGeometry().size() : QSize()));
        // Shown in the next turn: building the window and drawing its first frame in one turn held the
        // event loop for some 50 ms.
        QTimer::singleShot(0, _root.get(), [root = _root.get()] { root->show(); });
    } catch (...) {
        const QString message = exceptionText(std::current_exception());
        qCCritical(lcStartup).noquote() << "the root window could not be opened: " + message;
        _root.reset();
        fail(message, false);
    }
}

void AppLauncher::fail(const QString &message, bool storeUnavailable)
{
    const int code = storeUnavailable ? storeUnavailableExitCode : startupFailedExitCode;
    try {
        _error = std::make_unique<StartupErrorWindow>(message, storeUnavailable);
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
