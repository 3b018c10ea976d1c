#pragma once

#include "widgets/modal_overlay.h"

class QLabel;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace orlumo {

// A centred card over the scrim: a bold title, a body and a row of buttons at the end
// (trailing side), the first added button nearest the body's start.
class DialogOverlay : public ModalOverlay {
    Q_OBJECT
public:
    DialogOverlay(QWidget *anyWidgetInWindow, const QString &title);

    QVBoxLayout *body() const { return _body; }
    // variant: "text" for a flat button, "" for a filled one.
    QPushButton *addButton(const QString &text, const QString &objectName, const QString &variant = QString());
    QLabel *titleLabel() const { return _title; }

protected:
    void layoutPanel(const QRect &area) override;

private:
    QLabel *_title;
    QVBoxLayout *_body;
    QHBoxLayout *_buttons;
};

} // namespace orlumo
