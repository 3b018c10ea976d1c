#pragma once
// Feedback to the application's support: the user picks a kind of message and writes it; sending
// opens the support chat with the ready message filled in, and the user sends it from there.

#include "state/feedback_message.h"

#include <QString>
#include <QWidget>

#include <map>

class QPlainTextEdit;
class QPushButton;

namespace orlumo {

class TextLabel;

class FeedbackScreen : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackScreen(QWidget *parent = nullptr);
    ~FeedbackScreen() override;

    FeedbackType selectedType() const { return _type; }
    QString versionText() const { return _versionText; }
    // The message as it would be sent now.
    QString buildBody() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class TypeRow;

    void loadVersion();
    void selectType(FeedbackType type);
    void sendViaWhatsApp();
    void retranslate();

    FeedbackType _type = FeedbackType::suggestion;
    QString _versionText;
    SupportContact _contact;
    std::map<FeedbackType, TypeRow *> _rows;
    TextLabel *_intro = nullptr;
    TextLabel *_typeHeader = nullptr;
    TextLabel *_detailsHeader = nullptr;
    TextLabel *_support = nullptr;
    QPlainTextEdit *_message = nullptr;
    QPushButton *_send = nullptr;
    TextLabel *_sendLabel = nullptr;
    class CustomTitleBar *_titleBar = nullptr;
};

} // namespace orlumo
