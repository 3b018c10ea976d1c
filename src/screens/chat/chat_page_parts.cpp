/*
 * Puts the chat pages' short-lived pieces over a page: a floating notice, a link sent to the
 * browser, a whole long message and the copy/delete sheet. Nothing is kept here between calls; the
 * dialog or sheet that is opened carries its own callbacks. A link that fails is reported through
 * the same notice the pages use. Where arabicOnly is set, the Arabic text is taken directly and
 * _tr is not asked.
 */
#include "screens/chat/chat_page_parts.h"

#include "screens/chat/whole_message_view.h"

#include "services/app/file_opener.h"
#include "state/chat_links.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/sheet_overlay.h"
#include "widgets/snack_message.h"

#include "widgets/dialog_overlay.h"
#include "widgets/icons.h"

#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Two overlapping sheets: drawn, so no font can leave an empty box in their place.
void paintCopyIcon(QPainter &p, const QRectF &rect, const QColor &color, Qt::LayoutDirection)
{
    paintOnIconGrid(p, rect, [&] {
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        // The back sheet is an open outline. It ends at (16, 5), above the front sheet's top edge
        // at y 8, and at (6, 17), left of its side at x 8, so no line shows through the unfilled
        // front sheet.
        p.drawPolyline(QPolygonF({QPointF(16, 5), QPointF(16, 4), QPointF(5, 4), QPointF(5, 17), QPointF(6, 17)}));
    });
}

// A bin in strokes: the lid, its handle, a body that narrows from 12 units at the top to 10 at the
// bottom, and two ribs.
void paintDeleteIcon(QPainter &p, const QRectF &rect, const QColor &color, Qt::LayoutDirection)
{
    paintOnIconGrid(p, rect, [&] {
        p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        gridLine(p, 4, 6, 20, 6);
        gridLine(p, 9, 6, 9, 3.5);
        gridLine(p, 9, 3.5, 15, 3.5);
        gridLine(p, 15, 3.5, 15, 6);
        p.drawPolyline(QPolygonF({QPointF(6, 6), QPointF(7, 20), QPointF(17, 20), QPointF(18, 6)}));
        gridLine(p, 10, 10, 10, 16);
        gridLine(p, 14, 10, 14, 16);
    });
}

} // namespace

void showChatNotice(QWidget *from, const QString &text, bool plain)
{
    // Without a widget there is nowhere to show the text, so it is dropped silently.
    if (!from)
        return;
    if (!plain) {
        showSnackMessage(from, text, true);
        return;
    }
    // The plain kind takes its background from the theme that matches the widget's palette, so it
    // follows light and dark.
    SnackOptions options;
    options.background = AppTheme::forPalette(from->palette()).snackBackground;
    showSnackMessage(from, text, false, options);
}

void openChatLink(QWidget *from, const QString &link, bool arabicOnly)
{
    const auto say = [arabicOnly](const char *arabic, const char *english) {
        return arabicOnly ? QString::fromUtf8(arabic) : _tr(arabic, english);
    };
    // The link is judged before anything is opened: what openableChatLink turns down ends here
    // with a notice.
    const QUrl url = openableChatLink(link);
    if (!url.isValid()) {
        showChatNotice(from, say("الرابط غير صالح", "Invalid link"));
        return;
    }
    // The page may be destroyed while the link is being opened. The guard is read after openUrl
    // returns, so the order of the two conditions matters: tested first, it could not notice that.
    QPointer<QWidget> guard(from);
    if (!FileOpener::instance().openUrl(url) && guard)
        showChatNotice(from, say("تعذر فتح الرابط", "Unable to open link"));
}

void showWholeMessage(QWidget *from, const QString &text, bool arabicOnly)
{
    const auto say = [arabicOnly](const char *arabic, const char *english) {
        return arabicOnly ? QString::fromUtf8(arabic) : _tr(arabic, english);
    };
    auto *dialog = new DialogOverlay(from, say("الرسالة كاملة", "The whole message"));
    dialog->setObjectName(QStringLiteral("chatWholeMessage"));
    // Its lines found a slice at a time: one paragraph of any length never holds the window.
    auto *box = new WholeMessageView(dialog);
    box->setMinimumSize(420, 320);
    box->setText(text);
    dialog->body()->addWidget(box);
    QPushButton *close = dialog->addButton(say("إغلاق", "Close"), QStringLiteral("chatWholeMessageClose"));
    // The dialog is also the connection's context, so the handler ends with it.
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    dialog->open();
}

// Builds the rows, opens the sheet, then connects the buttons with the sheet as context. The
// handlers hold a copy of actions, because they run long after the caller's struct is gone; say
// and row capture by reference and must not outlive this call.
void showMessageSheet(QWidget *from, const MessageSheetActions &actions)
{
    const auto say = [&actions](const char *arabic, const char *english) {
        return actions.arabicOnly ? QString::fromUtf8(arabic) : _tr(arabic, english);
    };
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("chatMessageSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);
    // Plain rows on the sheet's own colour: the text reads in both themes (a filled button would paint
    // the application's accent under red text).
    const AppTheme &theme = AppTheme::forPalette(from->palette());
    // The object name is also the style's selector, so each row needs a name of its own. The hover
    // shade is the text colour at a tenth of its opacity, written as HexArgb because the plain
    // name() would lose the alpha.
    const auto row = [&](const QString &name, const QString &text, const QIcon &icon, const QColor &color) {
        auto *button = new QPushButton(icon, text, content);
        button->setObjectName(name);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(22, 22));
        button->setMinimumHeight(44);
        QColor hover = color;
        hover.setAlphaF(0.10);
        // "left" is the start of the line: Qt mirrors it on a right-to-left sheet.
        button->setStyleSheet(QStringLiteral("QPushButton#%1 { background: transparent; color: %2; border: none; "
                                             "text-align: left; padding: 6px 12px; font-size: 15px; }"
                                             " QPushButton#%1:hover { background: %3; border-radius: 10px; }")
                                  .arg(name, color.name(), hover.name(QColor::HexArgb)));
        column->addWidget(button);
        return button;
    };
    QPushButton *copy = row(QStringLiteral("chatCopyText"), say("نسخ النص", "Copy text"),
                            makePaintedIcon(paintCopyIcon, theme.text, QStringLiteral("chat-copy")), theme.text);
    // Stays null when deletion is not offered, and the connection below is then skipped.
    QPushButton *remove = nullptr;
    if (actions.offerDelete)
        remove = row(QStringLiteral("chatDeleteMessage"), say("حذف الرسالة", "Delete message"),
                     makePaintedIcon(paintDeleteIcon, theme.error, QStringLiteral("chat-delete")), theme.error);
    SheetOptions options;
    options.fitContent = true;
    SheetOverlay *sheet = SheetOverlay::open(from, content, options);
    QObject::connect(copy, &QPushButton::clicked, sheet, [sheet, actions] {
        // An empty message leaves the clipboard as it was and onCopied uncalled, so no page claims
        // a copy that did not happen; the sheet closes either way.
        if (!actions.content.isEmpty()) {
            FileOpener::instance().copyText(actions.content);
            if (actions.onCopied)
                actions.onCopied();
        }
        sheet->close();
    });
    if (remove)
        QObject::connect(remove, &QPushButton::clicked, sheet, [sheet, actions] {
            // Closed before onDelete runs, so whatever the page shows next does not compete with
            // this sheet.
            sheet->close();
            if (actions.onDelete)
                actions.onDelete();
        });
}

} // namespace orlumo
