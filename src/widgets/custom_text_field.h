#pragma once

#include "widgets/icons.h"

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace orlumo {

enum class KeyboardKind { Text, Number, Phone, Email };

// A labelled, outlined and filled input with a leading icon. The label sits inside the
// box while it is empty and floats to its top edge once focused or filled; the outline
// turns to the primary colour with the focus. A masked field hides its text until the
// user presses its reveal button. It validates nothing itself.
class CustomTextField : public QWidget {
    Q_OBJECT
public:
    CustomTextField(const QString &label, Icon icon, bool masked = false, KeyboardKind keyboard = KeyboardKind::Text,
                    QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return _edit; }
    QString text() const;
    void setText(const QString &text);
    QString label() const { return _label; }
    void setLabel(const QString &label);

    bool isMasked() const { return _masked; }
    bool isRevealed() const { return _revealed; }
    // Shows or hides a masked field's text; does nothing for an unmasked one.
    void setRevealed(bool revealed);

    QSize sizeHint() const override { return QSize(260, 56); }
    QSize minimumSizeHint() const override { return QSize(120, 56); }

signals:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();

    QString _label;
    bool _masked;
    bool _revealed = false;
    IconView *_icon;
    QLineEdit *_edit;
    QToolButton *_reveal = nullptr;
};

} // namespace orlumo
