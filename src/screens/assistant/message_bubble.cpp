/*
 * Shows one conversation message as a rounded bubble with clickable links. The message is split
 * into spans once, in the MessageText constructor, and render() turns them into rich text whose
 * links carry only a span's index. A click brings that index back to openSpan(), which looks up
 * the target and passes it to FileOpener. MessageBubble picks the colours from the sender and the
 * palette, paints the box behind the label, and fits the label's width to its text when
 * setWidthLimit() is called.
 */
#include "screens/assistant/message_bubble.h"

#include "services/app/file_opener.h"
#include "utils/app_theme.h"
#include "utils/premium_design.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace orlumo {

namespace {

// A link's href is this prefix and an index, such as #span-2 for the third span, so the address
// itself stays out of the markup.
const QString kLinkPrefix = QStringLiteral("#span-");

} // namespace

MessageText::MessageText(const QString &message, QWidget *parent)
    : QLabel(parent), _spans(messageSpans(message)), _text(Qt::black), _link(Qt::blue)
{
    setObjectName(QStringLiteral("assistantMessageText"));
    setTextFormat(Qt::RichText);
    setOpenExternalLinks(false);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    connect(this, &QLabel::linkActivated, this, [this](const QString &href) {
        if (href.startsWith(kLinkPrefix))
            openSpan(href.mid(kLinkPrefix.size()).toInt());
    });
    render();
}

void MessageText::setColors(const QColor &text, const QColor &link)
{
    _text = text;
    _link = link;
    render();
}

void MessageText::openSpan(int index) const
{
    // toInt() gives 0 for text that is no number, so a valid index isn't enough: the span must
    // also be a link.
    if (index < 0 || index >= int(_spans.size()) || !_spans[std::size_t(index)].isLink)
        return;
    const QUrl url = openableLink(_spans[std::size_t(index)].target);
    if (url.isValid())
        FileOpener::instance().openUrl(url);
}

void MessageText::render()
{
    // Every piece escaped; blanks and line breaks kept as they were typed.
    QString html = QStringLiteral("<div style=\"white-space:pre-wrap; color:%1\">").arg(_text.name());
    for (std::size_t i = 0; i < _spans.size(); ++i) {
        const QString escaped = _spans[i].text.toHtmlEscaped();
        // The escaped text goes in with the last arg() call, together with the colour, so a %1
        // typed in the message isn't taken for a placeholder.
        if (_spans[i].isLink)
            html += QStringLiteral("<a href=\"%1%2\" style=\"color:%3; text-decoration:underline\">%4</a>")
                        .arg(kLinkPrefix)
                        .arg(i)
                        .arg(_link.name(), escaped);
        else
            html += escaped;
    }
    html += QStringLiteral("</div>");
    setText(html);
}

MessageBubble::MessageBubble(bool fromUser, const QString &message, QWidget *parent)
    : QWidget(parent), _fromUser(fromUser), _label(new MessageText(message, this))
{
    setObjectName(fromUser ? QStringLiteral("userBubble") : QStringLiteral("assistantBubble"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(_label);
    restyle();
}

void MessageBubble::setWidthLimit(int px)
{
    // As wide as the text's longest line, up to the limit; a wrapping label alone would settle narrower.
    QTextDocument doc;
    doc.setDefaultFont(_label->font());
    doc.setDocumentMargin(0);
    doc.setHtml(_label->text());
    const QMargins m = layout()->contentsMargins();
    // With side margins of 14 each, a limit of 300 leaves 272 for the text. Very small limits
    // still give the label 40.
    const int room = qMax(40, px - m.left() - m.right());
    _label->setFixedWidth(qMin(room, int(std::ceil(doc.idealWidth())) + 4));
    setMaximumWidth(px);
}

void MessageBubble::restyle()
{
    const AppTheme &theme = AppTheme::forPalette(palette());
    if (_fromUser)
        _label->setColors(Qt::white, QColor(0xE3, 0xF2, 0xFD));
    else
        _label->setColors(theme.text, theme.dark ? QColor(0x4F, 0xC3, 0xF7) : QColor(0x15, 0x65, 0xC0));
}

void MessageBubble::changeEvent(QEvent *event)
{
    // The colours are written into the label's markup, so a new palette needs a new render; a
    // repaint alone would keep the old text colours.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void MessageBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme &theme = AppTheme::forPalette(palette());
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (_fromUser) {
        QLinearGradient accent(box.topLeft(), box.bottomRight());
        accent.setColorAt(0, theme.primary);
        accent.setColorAt(1, theme.secondary);
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawRoundedRect(box, 16, 16);
        return;
    }
    BoxDecoration d;
    if (theme.dark) {
        d = PremiumDesign::glassBox(16);
        d.shadowBlur = 0;
    } else {
        d.color = Qt::white;
        d.borderColor = QColor(0xE0, 0xE4, 0xDE);
        d.borderWidth = 1;
        d.borderRadius = 16;
    }
    d.paint(p, box);
}

} // namespace orlumo
