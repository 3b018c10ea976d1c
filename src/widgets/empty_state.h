#pragma once

#include "widgets/icons.h"

#include <QWidget>

class QLabel;

namespace orlumo {

// What an empty list shows: a large light-grey icon above a centred grey message.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString &message, Icon icon, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QString message() const;

protected:
    bool event(QEvent *event) override;

private:
    void applyColors();

    IconView *_icon;
    QLabel *_message;
};

} // namespace orlumo
