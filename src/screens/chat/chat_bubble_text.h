#pragma once
// The words of a chat bubble: the message exactly as written, its web addresses as links. A long run
// without blanks (a link, a number) wraps anywhere between characters by the layout's own rule, never
// inside an emoji or a flag, and nothing is added to the text: what is selected and copied is what was
// written.

#include "state/message_links.h"

#include <QElapsedTimer>
#include <QTextBrowser>

#include <memory>

#include <vector>

namespace orlumo {

class ChatBubbleText : public QTextBrowser {
    Q_OBJECT
public:
    explicit ChatBubbleText(QWidget *parent = nullptr);

    // The spans joined are the text shown; links in linkColor, bold and underlined.
    void setSpans(const std::vector<MessageSpan> &spans, const QColor &textColor, const QColor &linkColor);
    // The text as written.
    const QString &text() const { return _text; }
    // The selected part of the text as written ("" without a selection).
    QString selectedText() const;
    bool hasSelectedText() const { return textCursor().hasSelection(); }
    // The width the text takes unwrapped, and its height at a width.
    int idealWidth() const;
    int heightForWidth(int width) const override;

signals:
    void spanActivated(int index);
    // A right click or a long press on the words: the bubble's sheet.
    void optionsRequested();

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Where the text's character stands for each position of the document (one more at the end):
    // line breaks written as \r\n take one position of the document and two of the text.
    int textIndexOf(int position) const;

    QString _text;
    std::vector<int> _indexOf;
    // A copy laid out for measuring, so the shown one is laid out only at its own width.
    std::unique_ptr<QTextDocument> _measure;
    QElapsedTimer _pressed;
};

} // namespace orlumo
