#include "screens/shell/login_screen.h"

#include "utils/text.h"
#include "widgets/text_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace orlumo {

LoginScreen::LoginScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginScreen"));
    setAutoFillBackground(true);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(32, 32, 32, 32);
    col->addStretch(1);
    auto *title = new TextLabel(this);
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setPixelSize(28);
    f.setBold(true);
    title->setFont(f);
    col->addWidget(title);
    auto *note = new TextLabel(this);
    note->setObjectName(QStringLiteral("loginNote"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    col->addWidget(note);
    col->addStretch(2);
    followLanguage(this, [title, note] {
        title->setText(_tr("تسجيل الدخول", "Sign in"));
        note->setText(_tr("تسجيل الدخول بحساب Google غير متاح في هذا الإصدار بعد.",
                          "Signing in with a Google account is not available in this version yet."));
    });
}

} // namespace orlumo
