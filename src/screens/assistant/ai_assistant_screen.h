#pragma once
// The dashboard's assistant section: ready questions, the conversation as bubbles with clickable web
// and mail addresses, a waiting line while an answer is on its way, and the question field. Its texts
// are Arabic in both interface languages.

#include <QString>
#include <QWidget>

#include <vector>

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace orlumo {

class AIService;
class ClockAnimation;

class AIAssistantScreen : public QWidget {
    Q_OBJECT
public:
    struct Message {
        QString role; // "user" or "assistant"
        QString text;
    };

    static const QStringList quickQuestions;

    // service: the installed one when null.
    explicit AIAssistantScreen(AIService *service = nullptr, QWidget *parent = nullptr);
    ~AIAssistantScreen() override;

    const std::vector<Message> &messages() const { return _messages; }
    bool isWaiting() const { return _waiting; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    QWidget *buildWelcome();
    QWidget *buildLoadingIndicator();
    void handleSend();
    void appendMessage(const QString &role, const QString &text);
    void scrollToBottom();
    void updateBubbleWidths();
    int bubbleWidthLimit() const;

    AIService *_service;
    std::vector<Message> _messages;
    bool _waiting = false;
    QStackedWidget *_area = nullptr;
    QScrollArea *_scroll = nullptr;
    QVBoxLayout *_list = nullptr;
    QWidget *_loading = nullptr;
    QLineEdit *_field = nullptr;
    QToolButton *_send = nullptr;
    ClockAnimation *_scrollAnimation = nullptr;
};

} // namespace orlumo
