#pragma once
// The whole text of a long message, read-only, selectable and copied exactly as written. Its lines are
// found a slice at a time on the window's loop, each slice a few milliseconds, and only the lines in
// view are drawn: a single paragraph of 170,000 characters opens at once and never holds the window,
// the way one laid out whole would.

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <memory>
#include <vector>

class QTextLayout;

namespace orlumo {

class WholeMessageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit WholeMessageView(QWidget *parent = nullptr);
    ~WholeMessageView() override;

    void setText(const QString &text);
    const QString &text() const { return _text; }
    // The selected part, as written.
    QString selectedText() const;
    void selectAll();
    void copy() const;
    // All lines found for the present width.
    bool isLaidOut() const { return _paragraph >= _paragraphs.size(); }
    int lineCount() const { return int(_lines.size()); }
    // Where a line starts in the text, and the one drawn at a point of the viewport (-1 off the text).
    int lineStart(int line) const { return _lines[std::size_t(line)].start; }
    int positionAt(const QPoint &viewportPoint) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Paragraph {
        int start;
        int length;
        bool rightToLeft;
    };
    struct Line {
        int start;
        int length;
        int paragraph;
        qreal top;
        qreal height;
    };
    void restart();
    // Finds lines for about a slice's time, then lets the loop turn.
    void layOutSlice();
    int lineWidth() const;
    int lineAtY(qreal y) const;
    QTextLayout &layoutOf(int line) const;
    qreal contentHeight() const;
    void updateRange();

    QString _text;
    std::vector<Paragraph> _paragraphs;
    std::vector<Line> _lines;
    std::size_t _paragraph = 0; // the first paragraph not laid out whole
    int _offset = 0;            // where its next line starts
    int _chunk = 0;             // characters laid out together
    int _width = -1;
    int _keepStart = -1; // the text at the top of the view, kept there across a new width
    mutable QHash<int, std::shared_ptr<QTextLayout>> _shown;
    int _anchor = 0, _cursor = 0; // the selection, as text positions
    QTimer _step;
};

} // namespace orlumo
