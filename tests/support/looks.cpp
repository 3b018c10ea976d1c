/*
 * Sets language, theme and font for tests of the interface, and measures a widget tree for layout
 * faults. forEachLook goes through the four combinations by way of applyLook and applyLanguage,
 * which change state of the whole application. layoutFaults walks all descendants of a root,
 * compares each shown one with its parent's rectangle, and then compares text with the room it
 * has, by kind of widget. It reads sizes as they stand, so the layout must be settled before the
 * call.
 */
#include "support/looks.h"

#include "utils/app_theme.h"
#include "utils/fonts.h"
#include "utils/text.h"
#include "widgets/theme_binding.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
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

ApplicationFont::ApplicationFont() : _before(QApplication::font())
{
    const QString family = loadBundledFonts();
    // Without a bundled family the current application font is used, still at the application's
    // point size.
    QFont font = family.isEmpty() ? QApplication::font() : QFont(family);
    font.setPointSize(applicationFontPointSize);
    QApplication::setFont(AppTheme::active().font(font));
}

ApplicationFont::~ApplicationFont()
{
    QApplication::setFont(_before);
}

void forEachLook(const std::function<void(const QString &suffix)> &look)
{
    const auto set = [](bool dark, const QString &language) {
        applyLook(dark);
        applyLanguage(language);
    };
    // The order is Arabic then English in light, then the same in dark, so the suffixes run
    // ar_light, en_light, ar_dark, en_dark.
    for (const bool dark : {false, true}) {
        for (const QString &language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            set(dark, language);
            look(language + (dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
        }
    }
    set(false, QStringLiteral("ar"));
}

namespace {

// Gives the class and object name for a fault line, such as QLabel 'title'.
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
    // The viewport is the widget's parent and the scroll area its grandparent. Only the content
    // directly in the viewport is excused; widgets deeper inside are still held to their own
    // parents.
    const auto *area = parent ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

int textWidthNeeded(const QWidget *w, const QString &text)
{
    return w->fontMetrics().horizontalAdvance(text);
}

// The width a closed combo box has for its text: its edit field less the icon before the text.
int comboTextRoom(const QComboBox *combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.currentText = combo->currentText();
    option.currentIcon = combo->itemIcon(combo->currentIndex());
    option.iconSize = combo->iconSize();
    // The style is asked for the edit field, so arrow and frame are already left out. A field of
    // 120 pixels with a 16-pixel icon leaves 120 - (16 + 6) = 98 for the text.
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // The style sheet's drawing puts 6 pixels between the icon and the text.
    return field.width() - (option.currentIcon.isNull() ? 0 : option.iconSize.width() + 6);
}

} // namespace

QStringList layoutFaults(const QWidget *root)
{
    QStringList faults;
    const auto children = root->findChildren<QWidget *>();
    for (const QWidget *w : children) {
        // isVisibleTo also works while root itself is not shown. Windows are left out because
        // their geometry is not relative to the parent.
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        const QWidget *parent = w->parentWidget();
        // One pixel over each edge is tolerated: in a parent 100 wide, a child may cover columns
        // -1 to 100.
        if (parent && !insideScrolledContent(w) && !parent->rect().adjusted(-1, -1, 1, 1).contains(w->geometry()))
            faults << QStringLiteral("%1 reaches outside %2").arg(nameOf(w), nameOf(parent));
        if (const auto *label = qobject_cast<const QLabel *>(w)) {
            // Labels marked as rich text and those with line breaks are skipped here, because
            // measuring the raw string as one line would not give their real width.
            if (!label->wordWrap() && !label->text().isEmpty() && label->textFormat() != Qt::RichText &&
                !label->text().contains(u'\n') &&
                textWidthNeeded(label, label->text()) > label->contentsRect().width() + 1)
                faults << QStringLiteral("%1 cuts its text short: %2").arg(nameOf(w), label->text());
            else if (label->wordWrap() && !label->text().isEmpty() &&
                     label->heightForWidth(label->width()) > label->height() + 1)
                faults << QStringLiteral("%1 cuts its lines short: %2").arg(nameOf(w), label->text());
        } else if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
            if (!combo->currentText().isEmpty() && textWidthNeeded(combo, combo->currentText()) > comboTextRoom(combo))
                faults << QStringLiteral("%1 cuts its text short: %2").arg(nameOf(w), combo->currentText());
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
            // Compared with the button's full width, so padding and an icon are not taken off: a
            // text that only just fits is not reported.
            if (!button->text().isEmpty() && textWidthNeeded(button, button->text()) > button->width())
                faults << QStringLiteral("%1 cuts its text short: %2").arg(nameOf(w), button->text());
        }
    }
    return faults;
}

} // namespace orlumo::test
