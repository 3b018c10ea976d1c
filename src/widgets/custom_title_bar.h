#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace orlumo {

// The dashboard's title bar: full width, 56 pixels high, bottom corners rounded. A leading back
// button (a right-pointing chevron) while showBack is set, the title centred in bold (in the
// accent gradient in the dark look), then the actions in the given order.
class CustomTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 56;

    CustomTitleBar(const QString &title, bool showBack, const QList<QWidget *> &actions, std::function<void()> onBack,
                   QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return _title; }
    void setShowBack(bool show);
    bool showsBack() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _title;
    QToolButton *_back;
    QWidget *_titleArea;
};

} // namespace orlumo
