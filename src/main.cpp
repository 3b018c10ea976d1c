#include "utils/app_context.h"
#include "utils/fonts.h"
#include "utils/logging.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orlumo"));
    QApplication::setOrganizationName(QStringLiteral("Orlumo"));
    QApplication::setLayoutDirection(Qt::RightToLeft);

    const QString family = orlumo::loadBundledFonts();
    if (!family.isEmpty())
        QApplication::setFont(QFont(family, 11));
    qCInfo(lcStartup) << "font" << family;

    orlumo::AppContext::current();

    QMainWindow window;
    window.setObjectName(QStringLiteral("mainWindow"));
    window.setWindowTitle(QString::fromUtf8("أورلومو كيسترين"));
    auto *label = new QLabel(QString::fromUtf8("أورلومو كيسترين"), &window);
    label->setAlignment(Qt::AlignCenter);
    QFont big = label->font();
    big.setPointSize(28);
    label->setFont(big);
    window.setCentralWidget(label);
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
