#pragma once

#include <QLayout>
#include <QList>

namespace orlumo {

// Items side by side from the start of the line (right in Arabic), wrapping to a new row when the
// next one does not fit, each row's items centred on the row's middle. Its height follows its width.
class HomeFlowLayout : public QLayout {
public:
    HomeFlowLayout(QWidget *parent, int spacing, int rowSpacing);
    ~HomeFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> _items;
    int _spacing;
    int _rowSpacing;
};

} // namespace orlumo
