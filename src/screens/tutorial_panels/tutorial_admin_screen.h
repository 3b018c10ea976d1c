#pragma once
// The administrators' page for the knowledge base: four tabs (published tutorials, tutorials awaiting
// review, tutorial requests, analytics) and app-bar actions to reload, test the server connection and
// manage the categories. It keeps no data of its own: it shows the tutorial service's lists, reduced for
// anyone but an administrator to the categories they may manage, and is redrawn whenever the tutorial or
// the roles service notifies. Work started here runs to its end when the page is closed; only its
// messages and dialogs are dropped.

#include "screens/tutorial_panels/tutorial_panel_page.h"
#include "state/tutorial_review_lists.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace orlumo {

class LazyColumn;

class TutorialAdminScreen : public TutorialPanelPage {
    Q_OBJECT
public:
    explicit TutorialAdminScreen(QWidget *parent = nullptr);

    // Pushes the page over from's window.
    static TutorialAdminScreen *open(QWidget *from);

    bool isAdministrator() const;
    TutorialList publishedList() const;
    TutorialList pendingList() const;
    QTabWidget *tabs() const { return _tabs; }

    // The flows; each completes when its work has ended.
    static QCoro::Task<> refresh(QPointer<TutorialAdminScreen> self);
    static QCoro::Task<> approveTutorial(QPointer<TutorialAdminScreen> self, QString id);
    static QCoro::Task<> rejectTutorial(QPointer<TutorialAdminScreen> self, QString id);
    static QCoro::Task<> deleteTutorial(QPointer<TutorialAdminScreen> self, std::shared_ptr<Tutorial> tutorial);
    static QCoro::Task<> handleRequestAction(QPointer<TutorialAdminScreen> self, qint64 requestId, QString status);
    static QCoro::Task<> testConnection(QPointer<TutorialAdminScreen> self);
    void togglePublished(const std::shared_ptr<Tutorial> &tutorial);
    void previewTutorial(const std::shared_ptr<Tutorial> &tutorial);
    void editTutorial(const std::shared_ptr<Tutorial> &tutorial);

protected:
    void redraw() override;

    // The pending tab lists those waiting longest first.
    void setOldestFirst(bool oldestFirst);

private:
    // A tab of tutorial cards: made once, its cards only for the rows in view, its keys set anew.
    struct CardTab {
        QWidget *empty = nullptr;
        QLabel *emptyFirst = nullptr;
        QLabel *emptySecond = nullptr;
        LazyColumn *cards = nullptr;
        QHash<QString, std::shared_ptr<Tutorial>> byKey;
    };
    void makeCardTab(int index, CardTab &tab, const QString &name);
    void showCards(CardTab &tab, const TutorialList &list);
    void buildTab(int index);
    void updateActions();
    void startUp();
    void buildTutorialsTab();
    void buildPendingTutorialsTab();
    void buildTutorialRequestsTab();
    void buildAnalyticsTab();
    QWidget *managementCard(const std::shared_ptr<Tutorial> &tutorial, QWidget *parent);
    QWidget *pendingCard(const std::shared_ptr<Tutorial> &tutorial, QWidget *parent);
    QWidget *requestCard(const TutorialRequestCard &request, QWidget *parent);

    QTabWidget *_tabs = nullptr;
    QToolButton *_testButton = nullptr;
    QToolButton *_categoriesButton = nullptr;
    QVBoxLayout *_pages[4] = {};
    CardTab _published;
    CardTab _pendingTab;
    QPushButton *_oldestFirst = nullptr;
    bool _stale[4] = {true, true, true, true};
};

} // namespace orlumo
