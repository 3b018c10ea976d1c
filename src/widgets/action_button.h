#pragma once

#include "widgets/icons.h"

#include <QPushButton>

#include <functional>

namespace orlumo {

class ProgressRing;

// The green raised button of a screen's main action. While loading it is disabled and
// shows only a small ring; otherwise its icon and label, no wider than they need.
class ActionButton : public QPushButton {
    Q_OBJECT
public:
    ActionButton(const QString &label, Icon icon, std::function<void()> onPressed, bool isLoading = false,
                 QWidget *parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return _loading; }
    void setLabel(const QString &label);
    QString label() const { return _label; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _label;
    QIcon _icon;
    bool _loading = false;
    ProgressRing *_ring;
};

} // namespace orlumo
