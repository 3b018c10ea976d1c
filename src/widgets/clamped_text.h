#pragma once
// Plain text wrapped to the width and cut after a number of lines with an ellipsis; the whole text
// stays its accessible name and tool tip.

#include <QWidget>

namespace orlumo {

class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString &text, int maxLines, QWidget *parent = nullptr);

    QString fullText() const { return _text; }
    // The lines drawn at width.
    QStringList linesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
    int _maxLines;
};

} // namespace orlumo
