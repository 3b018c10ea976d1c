#pragma once
// The dashboard's tutorials section: search, tabs (published, own, pending for moderators), the
// category sidebar on wide windows, and one card per tutorial. It reads the tutorial service and the
// roles and rebuilds when either changes; writing happens on the pages it opens.

#include "screens/tutorials/tutorial_screen_env.h"
#include "state/tutorial_list_rules.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace orlumo {

class EmptyState;
class LazyColumn;
class ProgressRing;
class TextLabel;

class TutorialsV2Screen : public QWidget {
    Q_OBJECT
public:
    // The panels built elsewhere, plugged in by the wiring; each left empty says "not available".
    struct Seams {
        std::function<void(QWidget *from)> openTutorialModeratorScreen;
        std::function<void(QWidget *from)> openTutorialAdminScreen;
        std::function<void(QWidget *from)> openCategoryManagementScreen;
    };
    static Seams &seams();

    static constexpr int kSidebarMinWidth = 980;
    static constexpr int kSidebarWidth = 250;

    explicit TutorialsV2Screen(std::optional<QString> initialCategory = std::nullopt,
                               TutorialScreenEnv env = TutorialScreenEnv::application(), QWidget *parent = nullptr);
    ~TutorialsV2Screen() override;

    QString currentTab() const { return _query.tab; }
    QString selectedCategory() const { return _query.selectedCategory; }
    QString mineStatusFilter() const { return _query.mineStatusFilter; }
    bool sidebarShown() const;
    // What the list shows now.
    TutorialList shownTutorials() const;
    void setTab(const QString &tab);
    void setCategory(const QString &category);
    void setMineStatusFilter(const QString &filter);
    void setSearchText(const QString &text);

    // The four list refreshes together; nothing once the screen is gone.
    static QCoro::Task<> refreshAll(QPointer<TutorialsV2Screen> self);
    // The start-up sequence; ends early once the screen is gone. Started by the screen itself.
    static QCoro::Task<> start(QPointer<TutorialsV2Screen> self);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void queueRebuild();
    QWidget *makeCard(const QString &key);
    // Why the list of the current tab could not be refreshed; empty when it could.
    QString refreshProblem() const;
    // What the list lacks: more on the server, or a server that gives only its first page.
    QString extentText() const;
    // The server's search for the published tab, once the typing has paused.
    void queueServerSearch();
    void loadMoreWhenNearEnd();
    void rebuildChips();
    void rebuildSidebar();
    void rebuildList();
    void onNewClicked();
    void openEditor(std::shared_ptr<Tutorial> tutorial, std::optional<QString> preset);
    void openDetail(std::shared_ptr<Tutorial> tutorial);
    TutorialLists lists() const;

    TutorialScreenEnv _env;
    TutorialListQuery _query;
    QWidget *_loading = nullptr;
    QWidget *_content = nullptr;
    QLineEdit *_search = nullptr;
    QToolButton *_refresh = nullptr;
    QPushButton *_new = nullptr;
    QWidget *_chips = nullptr;
    QWidget *_statusChips = nullptr;
    QWidget *_sidebar = nullptr;
    QVBoxLayout *_sidebarTiles = nullptr;
    QWidget *_divider = nullptr;
    QScrollArea *_listScroll = nullptr;
    TextLabel *_refreshNote = nullptr;
    TextLabel *_extentNote = nullptr;
    QTimer *_searchPause = nullptr;
    EmptyState *_empty = nullptr;
    LazyColumn *_cards = nullptr;
    QHash<QString, std::shared_ptr<Tutorial>> _shown;
    QString _chipsSignature;
    QString _sidebarSignature;
    bool _rebuildQueued = false;
};

} // namespace orlumo
