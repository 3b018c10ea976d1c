#include "screens/shell/app_launcher.h"

#include "screens/shell/my_app.h"
#include "screens/shell/notification_route.h"
#include "services/app_startup.h"
#include "utils/logging.h"
#include "widgets/icons.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

StartupErrorWindow::StartupErrorWindow(const QString &storeMessage, QWidget *parent) : QWidget(parent)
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
    auto *title = new QLabel(QStringLiteral("تعذر فتح قاعدة البيانات\nThe database could not be opened"), this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    title->setFont(tf);
    titleRow->addWidget(title, 1);
    col->addLayout(titleRow);

    auto *arabic =
        new QLabel(QStringLiteral("قد تكون نسخة أخرى من البرنامج مفتوحة. أغلقها ثم أعد تشغيل البرنامج."), this);
    arabic->setWordWrap(true);
    arabic->setLayoutDirection(Qt::RightToLeft);
    arabic->setAlignment(Qt::AlignLeading | Qt::AlignVCenter); // the right side in right-to-left
    col->addWidget(arabic);
    auto *english = new QLabel(
        QStringLiteral("Another copy of the application may be running. Close it, then start the application again."),
        this);
    english->setWordWrap(true);
    english->setLayoutDirection(Qt::LeftToRight);
    english->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    col->addWidget(english);

    auto *message = new QLabel(storeMessage, this);
    message->setObjectName(QStringLiteral("startupErrorMessage"));
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setLayoutDirection(Qt::LeftToRight);
    message->setStyleSheet(QStringLiteral("QLabel { font-family: monospace; padding: 8px;"
                                          " background: rgba(128,128,128,30); border-radius: 6px; }"));
    col->addWidget(message);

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
    std::optional<QString> storeFailure;
    try {
        co_await _startup->run(&handleNotificationTap);
    } catch (const StartupError &e) {
        storeFailure = e.storeMessage();
    }
    if (storeFailure) {
        _error = std::make_unique<StartupErrorWindow>(*storeFailure);
        connect(_error.get(), &StartupErrorWindow::closed, this, [this] { _exit(storeUnavailableExitCode); });
        _error->show();
        co_return;
    }
    qCInfo(lcStartup) << "root window opening";
    _root = std::make_unique<MyApp>();
    _root->resize(1100, 720);
    _root->show();
}

} // namespace orlumo
