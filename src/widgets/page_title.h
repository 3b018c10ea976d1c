#pragma once

#include "widgets/icons.h"

#include <QWidget>

class QLabel;

namespace orlumo {

// A centred row of an icon and a bold title: white in the dark look, green in the light one.
class PageTitle : public QWidget {
    Q_OBJECT
public:
    PageTitle(const QString &title, Icon icon, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;

protected:
    bool event(QEvent *event) override;

private:
    void applyColors();

    IconView *_icon;
    QLabel *_title;
};

} // namespace orlumo
