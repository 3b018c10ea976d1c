#pragma once

#include "state/company_search_index.h"

#include <QHash>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kovra {
class Key;
}

namespace orlumo {

class AppContext;
class Company;
class CompanyGrid;
class DatabaseService;
class EmptyState;
class ProgressRing;

// The card behind the search suggestions.
class SuggestionPanelCard : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override;
};

// Dashboard section 1: the institutions that are not archived, most recently opened first, with a
// live search over names, owner ids and worker names, an add button and per card an archive button.
class CompaniesScreen : public QWidget {
    Q_OBJECT
public:
    CompaniesScreen(DatabaseService &db, AppContext &ctx, QWidget *parent = nullptr);
    // On the application's database service and context.
    explicit CompaniesScreen(QWidget *parent = nullptr);
    ~CompaniesScreen() override;

    // The page a card or a suggestion opens for an institution (its details page). Without one the
    // editor opens for it.
    using PageFactory = std::function<QWidget *(std::shared_ptr<Company> company, int position)>;
    static void setDetailsPageFactory(PageFactory factory);

    bool isLoading() const { return _loading; }
    const std::vector<std::shared_ptr<Company>> &loadedCompanies() const { return _loaded; }
    const std::vector<std::shared_ptr<Company>> &shownCompanies() const { return _shown; }
    const std::vector<SearchResult> &suggestions() const { return _suggestions; }
    bool isSuggestionPanelShown() const { return _showPanel; }

    // Reads the institutions again, orders them and applies the current search.
    void loadCompanies();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The rows of the suggestion panel shown now, top to bottom.
    QList<QWidget *> suggestionRows() const;
    void focusSuggestion(int index);
    void loadLastAccessed();
    // The two halves of a load: the store read and ordered (the ring stays), then the list shown.
    void readCompanies();
    void showLoaded();
    void nextTurn(std::function<void()> fn);
    void onSearchChanged(const QString &text);
    void onSearchResultTapped(const SearchResult &result);
    void openDetails(const std::shared_ptr<Company> &company, int position);
    void openEditor();
    void reloadWhenClosed(QWidget *page);
    void confirmDelete(const std::shared_ptr<Company> &company);
    void showBody();
    void showSuggestions();
    void retranslate();
    void recordAccess(const Company &company);

    DatabaseService &_db;
    AppContext &_ctx;
    std::vector<std::shared_ptr<Company>> _loaded;
    std::vector<std::shared_ptr<Company>> _shown;
    std::optional<CompanySearchIndex> _index; // made anew with every load that reads the store
    static constexpr qint64 kIndexSliceMs = 8;
    // Up to this many institutions the first load reads and shows them in one turn.
    static constexpr std::size_t kShownAtOnce = 500;
    bool _indexSliceDue = false;
    void buildIndexSlice();
    void scheduleIndexSlice();
    bool _storeChanged = true; // written to since the last read
    // The companies written since the last read, when the store told which; the others are read again
    // only when it did not (an opening, a restore) or when these are too many.
    std::vector<kovra::Key> _writtenCompanies;
    bool _companiesReplaced = false;
    // The loaded list with only the written companies taken anew; false when it must be read whole.
    bool patchLoaded();
    QSet<QString> _duplicated; // names borne twice in the loaded list
    bool _loading = true;
    bool _showPanel = false;
    std::vector<SearchResult> _suggestions;
    QHash<QString, qint64> _lastAccessed;

    QLineEdit *_search;
    QAction *_clear;
    QPushButton *_add;
    SuggestionPanelCard *_panelCard;
    QScrollArea *_panel;
    QVBoxLayout *_panelRows;
    QStackedWidget *_body;
    ProgressRing *_ring;
    EmptyState *_empty;
    CompanyGrid *_grid;
};

} // namespace orlumo
