#pragma once
// One tutorial: its header, its pages with their images, the comment threads and the input bar, a
// rate button and the management menu the user's permissions allow. It shows the very record of the
// list it was opened from and changes it only after a pin toggle and the reload after an edit.

#include "screens/tutorials/tutorial_screen_env.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace orlumo {

class CustomTitleBar;
class LazyColumn;
class TextLabel;
class Tutorial;
class TutorialComment;

class TutorialDetailScreen : public QWidget {
    Q_OBJECT
public:
    TutorialDetailScreen(TutorialScreenEnv env, std::shared_ptr<Tutorial> tutorial, QWidget *parent = nullptr);
    ~TutorialDetailScreen() override;

    const std::shared_ptr<Tutorial> &tutorial() const { return _tutorial; }
    std::optional<QString> replyingToCommentId() const { return _replyingToCommentId; }
    bool hasManagementMenu() const;
    // The entries of the management menu as built now.
    QStringList menuValues() const;
    // Runs a menu entry as if chosen.
    void runMenuAction(const QString &value);

    void startReply(const QString &commentId);
    void cancelReply();
    void setCommentText(const QString &text);
    void setReplyText(const QString &text);
    // The send button.
    void send();
    void showRatingDialog();

    static QCoro::Task<> approveTutorial(QPointer<TutorialDetailScreen> self);
    static QCoro::Task<> rejectWithReason(QPointer<TutorialDetailScreen> self, QString reason);
    static QCoro::Task<> togglePinTutorial(QPointer<TutorialDetailScreen> self);
    static QCoro::Task<> deleteConfirmed(QPointer<TutorialDetailScreen> self);
    static QCoro::Task<> reloadTutorialAfterEdit(QPointer<TutorialDetailScreen> self);
    // Fetches the tutorial's comments again (on opening and with the refresh button).
    static QCoro::Task<> refreshComments(QPointer<TutorialDetailScreen> self);

private:
    void rebuild();
    void buildBodyFrame();
    void rebuildBody();
    void rebuildComments();
    void updateCommentsNote();
    void styleComments();
    QWidget *commentRow(const QString &key);
    QString shownSignature() const;
    void rebuildInputBar();
    void rebuildActions();
    QWidget *commentCard(const std::shared_ptr<TutorialComment> &comment, int replies, bool isReply);
    void editTutorial();
    void rejectTutorial();
    void deleteTutorial();
    void deleteComment(const QString &commentId);
    void addComment();
    void addReply(const QString &parentId);
    void noPermission(const QString &firstLine);
    std::shared_ptr<TutorialComment> newComment(const QString &text) const;

    TutorialScreenEnv _env;
    std::shared_ptr<Tutorial> _tutorial;
    std::optional<QString> _replyingToCommentId;
    struct Row {
        std::shared_ptr<TutorialComment> comment;
        int replies = 0;
        bool isReply = false;
    };
    QHash<QString, Row> _rows;
    QString _shownSignature;
    QWidget *_tutorialPart = nullptr;
    TextLabel *_commentsHeading = nullptr;
    TextLabel *_commentsNote = nullptr;
    QWidget *_commentsEmpty = nullptr;
    LazyColumn *_comments = nullptr;
    QToolButton *_refresh = nullptr;
    CustomTitleBar *_titleBar = nullptr;
    QToolButton *_rate = nullptr;
    QToolButton *_menu = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_inputBar = nullptr;
    QVBoxLayout *_inputLayout = nullptr;
    QPlainTextEdit *_commentInput = nullptr;
    QPlainTextEdit *_replyInput = nullptr;
};

} // namespace orlumo
