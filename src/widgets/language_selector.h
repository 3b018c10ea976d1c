#pragma once

#include <QFrame>

class QLabel;

namespace orlumo {

class DialogOverlay;
class LanguageService;

// The settings screen's language tile: the caption over the current language, and a
// chevron. A press opens the choice of the two languages.
class LanguageSelector : public QFrame {
    Q_OBJECT
public:
    explicit LanguageSelector(LanguageService &service, QWidget *parent = nullptr);

    // The dialog titled "تغيير اللغة" / "Change Language"; its texts stay in the language
    // current when it opened. Choosing a row changes the language and closes it.
    DialogOverlay *openDialog();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    void sync();

    LanguageService &_service;
    QLabel *_caption;
    QLabel *_name;
};

} // namespace orlumo
