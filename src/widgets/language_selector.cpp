/*
 * Shows the current language as a tile that can be pressed, and opens a dialog for choosing
 * another. A click or an activating key leads to openDialog(), which builds one LanguageRow per
 * supported locale. Choosing a row passes its locale to the LanguageService, whose languageChanged
 * signal brings control back to sync() to rewrite the tile's two labels. The tile keeps no copy of
 * the language: it reads it from the service, which it holds by reference and which must outlive
 * it.
 */
#include "widgets/language_selector.h"

#include "services/app/language_service.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/dialog_overlay.h"
#include "widgets/icons.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// A small painted flag: colour-emoji fonts, which draw "🇸🇦" and "🇺🇸", are missing on
// many desktops, where the emoji would show as two boxes.
class FlagView final : public QWidget {
public:
    FlagView(bool saudi, QWidget *parent) : QWidget(parent), _saudi(saudi)
    {
        setFixedSize(30, 20);
        setAccessibleName(saudi ? QStringLiteral("🇸🇦") : QStringLiteral("🇺🇸"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so that the 1-pixel outline falls on whole pixels: the 30 x 20
        // widget gives a 29 x 19 box.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath clip;
        clip.addRoundedRect(box, 3, 3);
        p.setClipPath(clip);
        if (_saudi) {
            p.fillRect(box, QColor(0x00, 0x6C, 0x35));
            p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
            // The inscription as a line of script, the sword below it.
            QPainterPath script;
            script.moveTo(8, 8.5);
            script.cubicTo(10, 5.5, 12, 10.5, 14.5, 7.5);
            script.cubicTo(16.5, 5.5, 18.5, 10, 22, 7);
            p.drawPath(script);
            p.drawLine(QPointF(8.5, 13.5), QPointF(21.5, 13.5));
            p.drawLine(QPointF(19.5, 12), QPointF(19.5, 15));
        } else {
            // Thirteen stripes share the 19-pixel box, about 1.46 each. The white fill shows
            // through as the even ones, and the loop paints seven red ones at i = 0, 2, ... 12;
            // the blue corner is as high as the first seven stripes.
            const qreal stripe = box.height() / 13.0;
            p.fillRect(box, Qt::white);
            for (int i = 0; i < 13; i += 2)
                p.fillRect(QRectF(box.left(), box.top() + i * stripe, box.width(), stripe), QColor(0xB2, 0x22, 0x34));
            p.fillRect(QRectF(box.left(), box.top(), box.width() * 0.42, stripe * 7), QColor(0x3C, 0x3B, 0x6E));
        }
        // Clipping goes off before the outline, since the clip follows the same path and would cut
        // away the outer half of the stroke.
        p.setClipping(false);
        p.setPen(QPen(QColor(0, 0, 0, 40), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 3, 3);
    }

private:
    bool _saudi;
};

// One language in the choice dialog: flag, name, and a check on the current one.
class LanguageRow final : public QPushButton {
public:
    // Builds the row's contents as child widgets in a layout on the button, which itself has no
    // text. The theme's colours are read here once; a later opening of the dialog creates new rows
    // and so reads them again.
    LanguageRow(const AppLocale &locale, bool current, QWidget *parent) : QPushButton(parent)
    {
        setObjectName(QStringLiteral("languageOption_") + locale.toString());
        setCursor(Qt::PointingHandCursor);
        setProperty("variant", QStringLiteral("text"));
        setStyleSheet(QStringLiteral("QPushButton { padding: 4px 8px; text-align: left; }"));
        setMinimumHeight(48);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(12);
        // Picks the flag by language code alone: "ar" gets the first flag, any other code the
        // second.
        const bool arabic = locale.languageCode == QLatin1String("ar");
        auto *flag = new FlagView(arabic, this);
        flag->setObjectName(QStringLiteral("languageFlag"));
        flag->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(flag);
        auto *name = new TextLabel(LanguageService::getLanguageName(locale), this);
        const AppTheme &t = AppTheme::active();
        setTextColor(name, t.text);
        // No stretch on the name: Arabic text in a wide label would drift to the far side.
        row->addWidget(name);
        row->addStretch(1);
        if (current) {
            auto *check = new IconView(Icon::Check, 22, this);
            check->setObjectName(QStringLiteral("languageCurrentMark"));
            check->setColor(t.primary);
            row->addWidget(check);
        }
        // Lets clicks on the text reach the button. This runs after the name label is created,
        // because findChildren() sees just the children that exist by then.
        for (QLabel *l : findChildren<QLabel *>())
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // QPushButton's own hint is based on its text and icon and ignores the child layout, so the
    // hint comes from the layout, with a height of at least 48.
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(0, 48)); }
};

} // namespace

LanguageSelector::LanguageSelector(LanguageService &service, QWidget *parent) : QFrame(parent), _service(service)
{
    setObjectName(QStringLiteral("languageSelector"));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the tile when the pointer enters or leaves, which paintEvent() relies on
    // for the hover fill.
    setAttribute(Qt::WA_Hover);
    // Takes focus by Tab as well as by click, so that keyPressEvent() can be reached from the
    // keyboard.
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);
    auto *icon = new IconView(Icon::Language, 24, this);
    row->addWidget(icon);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    _caption = new TextLabel(this);
    _caption->setObjectName(QStringLiteral("languageSelectorCaption"));
    _name = new TextLabel(this);
    _name->setObjectName(QStringLiteral("languageSelectorName"));
    QFont bold = _name->font();
    bold.setBold(true);
    _name->setFont(bold);
    col->addWidget(_caption);
    col->addWidget(_name);
    row->addLayout(col, 1);
    row->addWidget(new IconView(Icon::ChevronForward, 22, this));
    // Fills the labels for the first time, as the signal reports later changes only. Both labels
    // must exist before this call.
    sync();
    connect(&_service, &LanguageService::languageChanged, this, &LanguageSelector::sync);
}

// Sets both texts anew on each language change, because the caption is translated as well as the
// name.
void LanguageSelector::sync()
{
    _caption->setText(_tr("اللغة", "Language"));
    _name->setText(LanguageService::getLanguageName(_service.locale()));
}

// Builds a new dialog on each call, so the mark on the current language and the texts match the
// service at that moment. The dialog is returned to the caller already opened.
DialogOverlay *LanguageSelector::openDialog()
{
    auto *dialog = new DialogOverlay(this, _tr("تغيير اللغة", "Change Language"));
    dialog->setObjectName(QStringLiteral("languageDialog"));
    for (const AppLocale &locale : LanguageService::supportedLocales()) {
        auto *row = new LanguageRow(locale, locale == _service.locale(), dialog->panel());
        dialog->body()->addWidget(row);
        // The locale is copied into the handler, which runs long after the loop has ended. With
        // dialog as the context object, the connection goes away together with the dialog.
        connect(row, &QPushButton::clicked, dialog, [this, dialog, locale] {
            // Closes the dialog before changing the language, so the handlers of languageChanged
            // run after the close request.
            dialog->close();
            _service.changeLanguage(locale);
        });
    }
    auto *close =
        dialog->addButton(_tr("إغلاق", "Close"), QStringLiteral("languageDialogClose"), QStringLiteral("text"));
    connect(close, &QPushButton::clicked, dialog, &QWidget::close);
    dialog->open();
    return dialog;
}

void LanguageSelector::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the tile and released outside does not open the dialog.
    if (rect().contains(event->position().toPoint()))
        openDialog();
    QFrame::mouseReleaseEvent(event);
}

void LanguageSelector::keyPressEvent(QKeyEvent *event)
{
    // Key_Return is the main key and Key_Enter the one on the keypad. These keys stop here; others
    // go to the base class, which lets them travel on to the parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        openDialog();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Draws the whole background and border without calling QFrame's painting; the icons and labels
// are child widgets and paint themselves on top. The theme is read on each paint, so a repaint is
// enough to pick up a new one.
void LanguageSelector::paintEvent(QPaintEvent *)
{
    const AppTheme &t = AppTheme::active();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = t.surface;
    // Focus gets the same fill as hover, which shows keyboard users where they are.
    if (underMouse() || hasFocus())
        fill = t.dark ? QColor(0x1A, 0x23, 0x3A) : QColor(0xF1, 0xF5, 0xF0);
    p.setPen(QPen(t.dark ? t.border : QColor(0xE3, 0xE8, 0xE1), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), t.radius, t.radius);
}

} // namespace orlumo
