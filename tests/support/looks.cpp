#include "support/looks.h"

#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/theme_binding.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QLabel>
#include <QWidget>

namespace orlumo::test {

void applyLanguage(const QString &code)
{
    setCurrentLanguageCode(code);
    QGuiApplication::setLayoutDirection(code == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
}

void applyLook(bool dark)
{
    applyAppTheme(AppTheme::of(dark));
}

void forEachLook(const std::function<void(const QString &suffix)> &look)
{
    const auto set = [](bool dark, const QString &language) {
        applyLook(dark);
        applyLanguage(language);
    };
    for (const bool dark : {false, true}) {
        for (const QString &language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            set(dark, language);
            look(language + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
        }
    }
    set(false, QStringLiteral("ar"));
}

namespace {

QString nameOf(const QWidget *w)
{
    const QString name = w->objectName();
    return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(w->metaObject()->className()),
                                        name.isEmpty() ? QStringLiteral("(unnamed)") : name);
}

bool insideScrolledContent(const QWidget *w)
{
    // A scroll area's viewport holds content larger than itself on purpose.
    const QWidget *parent = w->parentWidget();
    const auto *area = parent ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

int textWidthNeeded(const QWidget *w, const QString &text)
{
    return w->fontMetrics().horizontalAdvance(text);
}

} // namespace

QStringList layoutFaults(const QWidget *root)
{
    QStringList faults;
    const auto children = root->findChildren<QWidget *>();
    for (const QWidget *w : children) {
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        const QWidget *parent = w->parentWidget();
        if (parent && !insideScrolledContent(w) && !parent->rect().adjusted(-1, -1, 1, 1).contains(w->geometry()))
            faults << QStringLiteral("%1 reaches outside %2").arg(nameOf(w), nameOf(parent));
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            if (!label->wordWrap() && !label->text().isEmpty() && label->textFormat() != Qt::RichText &&
                !label->text().contains(u'\n') && textWidthNeeded(label, label->text()) > label->contentsRect().width() + 1)
                faults << QStringLiteral("%1 cuts its text short: %2").arg(nameOf(w), label->text());
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            if (!button->text().isEmpty() && textWidthNeeded(button, button->text()) > button->width())
                faults << QStringLiteral("%1 cuts its text short: %2").arg(nameOf(w), button->text());
        }
    }
    return faults;
}

} // namespace orlumo::test
