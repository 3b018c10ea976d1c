#include "screens/chat/chat_bubble_text.h"

#include <QContextMenuEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>

namespace orlumo {

namespace {

const QString kSpanPrefix = QStringLiteral("span-");
constexpr int kLongPressMs = 500;

// The length of the line break starting at i (\r\n, \n, \r and the characters the document itself takes
// as one), 0 when none starts there.
int breakAt(const QString &text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if (c == u'\r')
        return i + 1 < text.size() && text.at(i + 1) == u'\n' ? 2 : 1;
    if (c == u'\n' || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1)
        return 1;
    return 0;
}

} // namespace

ChatBubbleText::ChatBubbleText(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("chatBubbleText"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // The layout's own rule: at a blank when one fits, else between any two characters.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette p = palette();
    p.setBrush(QPalette::Base, Qt::transparent);
    setPalette(p);
    // The application's look for text fields (a box, padding) is not a bubble's.
    setStyleSheet(QStringLiteral("QTextBrowser#chatBubbleText, QTextBrowser#chatBubbleText:focus { background: "
                                 "transparent; border: none; padding: 0; margin: 0; border-radius: 0; }"));
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        const QString fragment = url.fragment();
        if (fragment.startsWith(kSpanPrefix))
            emit spanActivated(fragment.mid(kSpanPrefix.size()).toInt());
    });
}

void ChatBubbleText::setSpans(const std::vector<MessageSpan> &spans, const QColor &textColor, const QColor &linkColor)
{
    QTextDocument *doc = document();
    doc->clear();
    doc->setDocumentMargin(0);
    _text.clear();
    _indexOf.clear();
    QTextCharFormat plain;
    plain.setForeground(textColor);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.setBlockCharFormat(plain);
    for (std::size_t s = 0; s < spans.size(); ++s) {
        const MessageSpan &span = spans[s];
        QTextCharFormat format = plain;
        if (span.isLink) {
            format.setForeground(linkColor);
            format.setFontWeight(QFont::Bold);
            format.setFontUnderline(true);
            format.setAnchor(true);
            format.setAnchorHref(QStringLiteral("#") + kSpanPrefix + QString::number(s));
        }
        // Runs between line breaks go in as they are; each break becomes the document's own.
        qsizetype runStart = 0;
        const auto flush = [&](qsizetype end) {
            if (end > runStart) {
                cursor.insertText(span.text.mid(runStart, end - runStart), format);
                for (qsizetype k = runStart; k < end; ++k)
                    _indexOf.push_back(int(_text.size() + k));
            }
        };
        for (qsizetype i = 0; i < span.text.size();) {
            const int length = breakAt(span.text, i);
            if (length == 0) {
                ++i;
                continue;
            }
            flush(i);
            cursor.insertBlock(QTextBlockFormat(), plain);
            _indexOf.push_back(int(_text.size() + i));
            i += length;
            runStart = i;
        }
        flush(span.text.size());
        _text += span.text;
    }
    cursor.endEditBlock();
    _indexOf.push_back(int(_text.size()));
    _measure.reset(doc->clone());
    _measure->setDocumentMargin(0);
}

int ChatBubbleText::textIndexOf(int position) const
{
    if (_indexOf.empty())
        return 0;
    return _indexOf[std::size_t(qBound(0, position, int(_indexOf.size()) - 1))];
}

QString ChatBubbleText::selectedText() const
{
    const QTextCursor c = textCursor();
    if (!c.hasSelection())
        return {};
    const int from = textIndexOf(c.selectionStart());
    const int to = textIndexOf(c.selectionEnd());
    return _text.mid(from, to - from);
}

int ChatBubbleText::idealWidth() const
{
    if (!_measure)
        return 0;
    _measure->setDefaultFont(font());
    _measure->setTextWidth(-1);
    return int(std::ceil(_measure->idealWidth()));
}

int ChatBubbleText::heightForWidth(int width) const
{
    if (!_measure)
        return 0;
    _measure->setDefaultFont(font());
    _measure->setTextWidth(width);
    return int(std::ceil(_measure->size().height()));
}

QMimeData *ChatBubbleText::createMimeDataFromSelection() const
{
    // Plain text only, as written: the document's own copy would turn line breaks and no-break spaces
    // into others.
    auto *data = new QMimeData;
    data->setText(selectedText());
    return data;
}

void ChatBubbleText::wheelEvent(QWheelEvent *event)
{
    // The words never scroll inside their bubble: the list does.
    event->ignore();
}

void ChatBubbleText::contextMenuEvent(QContextMenuEvent *event)
{
    emit optionsRequested();
    event->accept();
}

void ChatBubbleText::mousePressEvent(QMouseEvent *event)
{
    _pressed.start();
    QTextBrowser::mousePressEvent(event);
}

void ChatBubbleText::mouseReleaseEvent(QMouseEvent *event)
{
    // A long press counts as one on the bubble, unless it selected something.
    const bool longPress = _pressed.isValid() && _pressed.elapsed() >= kLongPressMs && !hasSelectedText();
    _pressed.invalidate();
    QTextBrowser::mouseReleaseEvent(event);
    if (longPress)
        emit optionsRequested();
}

} // namespace orlumo
