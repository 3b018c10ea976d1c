#pragma once
// A community moderator's review page: the tutorials of the categories the signed-in user may manage,
// in three views (awaiting review, all of the user's categories, rejected), a quick search, and
// preview, approve, reject, edit and delete on every card. It keeps no data of its own: it shows the
// tutorial service's lists through the role decisions and is redrawn whenever either notifies. Work
// started here runs to its end when the page is closed; only its messages are dropped.

#include "screens/tutorial_panels/tutorial_panel_page.h"
#include "state/tutorial_review_lists.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QLabel;
class QVBoxLayout;

namespace orlumo {

class LazyColumn;
class TutorialService;

class TutorialModeratorScreen : public TutorialPanelPage {
    Q_OBJECT
public:
    explicit TutorialModeratorScreen(QWidget *parent = nullptr);

    // Pushes the page over from's window.
    static TutorialModeratorScreen *open(QWidget *from);

    QString view() const { return _view; }
    void setView(const QString &view);
    QString searchText() const { return _search; }
    ModeratorLists lists() const;
    TutorialList visibleList() const;

    // The flows; each completes when its work has ended.
    static QCoro::Task<> refresh(QPointer<TutorialModeratorScreen> self);
    static QCoro::Task<> approveTutorial(QPointer<TutorialModeratorScreen> self, QString id);
    static QCoro::Task<> rejectTutorial(QPointer<TutorialModeratorScreen> self, QString id);
    static QCoro::Task<> confirmDelete(QPointer<TutorialModeratorScreen> self, std::shared_ptr<Tutorial> tutorial);
    void editTutorial(const std::shared_ptr<Tutorial> &tutorial);
    void previewTutorial(const std::shared_ptr<Tutorial> &tutorial);

protected:
    void redraw() override;

private:
    void updateSegments(const ModeratorLists &lists);
    QWidget *card(const std::shared_ptr<Tutorial> &tutorial);

    QString _search;
    QString _view = QStringLiteral("pending");
    QLineEdit *_searchField = nullptr;
    QButtonGroup *_segments = nullptr;
    QPushButton *_pending = nullptr;
    QPushButton *_managed = nullptr;
    QPushButton *_rejected = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_contentLayout = nullptr;
    QLabel *_empty = nullptr;
    LazyColumn *_cards = nullptr;
    QHash<QString, std::shared_ptr<Tutorial>> _byKey;
    QPushButton *_oldestFirst = nullptr;
};

} // namespace orlumo
