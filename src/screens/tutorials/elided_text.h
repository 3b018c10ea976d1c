#pragma once
// Text from users or the server on at most a few lines, cut with an ellipsis; painted as it is, never
// read as markup.

#include <QWidget>

namespace orlumo {

class ElidedText : public QWidget {
    Q_OBJECT
public:
    explicit ElidedText(int maxLines = 1, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return _text; }
    void setColor(const QColor &color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
    int _maxLines;
    QColor _color;
};

} // namespace orlumo
