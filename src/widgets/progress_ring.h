#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace orlumo {

// A small spinning ring for work whose length is unknown. It turns only while shown.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(int size = 20, QWidget *parent = nullptr);

    // Without a colour it takes the palette's highlight (the look's primary colour).
    void setColor(const QColor &color);
    QSize sizeHint() const override { return QSize(_size, _size); }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int _size;
    QColor _color;
    QVariantAnimation *_spin;
};

} // namespace orlumo
