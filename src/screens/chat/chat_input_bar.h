#pragma once
// The input bar of a chat page: a field of one to five lines whose Enter sends (Shift+Enter breaks the
// line), the round send button (busy while a send runs) and, in rooms, the attach button.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;

namespace orlumo {

class ChatInputBar : public QWidget {
    Q_OBJECT
public:
    ChatInputBar(bool withAttach, QWidget *parent = nullptr);

    QPlainTextEdit *field() const { return _field; }
    QToolButton *sendButton() const { return _send; }
    QToolButton *attachButton() const { return _attach; }
    // How many more characters the message may take (negative beyond the limit); shown while the field
    // holds text.
    QLabel *charactersLeftLabel() const { return _left; }
    // Arabic only, whatever the language (the private page's texts).
    void setArabicOnly(bool arabicOnly);
    QString text() const;
    // Replaces the text, the caret at its end; no edit is reported.
    void setText(const QString &text);
    void setHint(const QString &hint);
    void setSending(bool sending);
    void setWritable(bool writable);
    bool isSending() const { return _sending; }

signals:
    void sendRequested();
    // Every change the person makes.
    void textEdited(const QString &text);
    void attachRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitLines();
    void updateSend();
    void placeAttach();
    // The field's lines take the direction of what is typed, and the page's while it is empty.
    void followTypedDirection();

    QPlainTextEdit *_field;
    QToolButton *_send;
    QToolButton *_attach = nullptr;
    QStackedWidget *_sendStack;
    QLabel *_left = nullptr;
    bool _arabicOnly = false;
    bool _sending = false;
    bool _writable = true;
    bool _programmatic = false;
    bool _compact = false;
};

} // namespace orlumo
