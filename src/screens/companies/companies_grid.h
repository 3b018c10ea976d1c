#pragma once
// The company list's cards, their chips, the grid that makes cards only for the rows in view, and the
// rows of the suggestion panel.

#include "state/company_list_rules.h"
#include "state/company_search_index.h"
#include "widgets/companies/company_icons.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QFrame>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QToolButton;

namespace orlumo {

class Company;
class LetterAvatar;
class WorkerExpiryCache;

class ElidedText;
class LineLabel;

// A small pill: icon, count in bold and a label.
class StatChip : public QFrame {
    Q_OBJECT
public:
    StatChip(CompanyIcon icon, const QString &label, const QString &count, const QColor &color,
             QWidget *parent = nullptr);
    // The same chip for another label, count or colour.
    void set(const QString &label, const QString &count, const QColor &color);
    QString label() const;
    QString count() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    CompanyIcon _icon;
    QColor _color;
    QSpacerItem *_iconSlot; // where the icon is drawn
    LineLabel *_count;
    LineLabel *_label;
};

// One institution: avatar, name (with the "مكرر" badge when another bears it), owner id, delete button
// and the worker chips. The grid keeps its cards and binds them to other institutions as the list or
// the view changes; a badge or chip a company does not have is hidden.
class CompanyCard : public QFrame {
    Q_OBJECT
public:
    explicit CompanyCard(QWidget *parent = nullptr);
    CompanyCard(std::shared_ptr<Company> company, int position, bool duplicate,
                const company_list::WorkerExpiryCounts &counts, QWidget *parent = nullptr);

    // Shows company at position; only what differs from what the card shows is changed.
    void bind(std::shared_ptr<Company> company, int position, bool duplicate,
              const company_list::WorkerExpiryCounts &counts);
    // Lays out what a bind changed now, not on a later turn, so the next drawing shows it in place.
    void settleLayout();

    const std::shared_ptr<Company> &company() const { return _company; }
    int position() const { return _position; }

    std::function<void(int position)> onOpen;
    std::function<void(int position)> onDelete;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum Chip { Workers, Expired, Soon, ChipCount };
    void setChip(Chip chip, int count, const QString &label);
    void showPart(QWidget *w, bool shown);

    std::shared_ptr<Company> _company;
    int _position = -1;
    LetterAvatar *_avatar;
    ElidedText *_name;
    QHBoxLayout *_nameRow;
    QHBoxLayout *_chipRow;
    QLabel *_badge = nullptr; // made when a company first needs it
    LineLabel *_owner;
    QToolButton *_remove;
    StatChip *_chips[ChipCount] = {};
};

// Cards in a grid whose columns follow its width, each as tall as its contents need; only the rows
// in view have card widgets shown. Cards that leave the view are hidden and kept for the next rows, a
// new list or a new query, so a keystroke or a scroll binds cards instead of making them.
class CompanyGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CompanyGrid(QWidget *parent = nullptr);

    void setCompanies(std::vector<std::shared_ptr<Company>> companies, QSet<QString> duplicatedNames, QDateTime now);
    // Where the worker chips' counts come from; without one each card reads its workers' dates.
    void setExpiryCache(WorkerExpiryCache *cache) { _expiries = cache; }
    int columns() const { return _columns; }
    // The cards shown now (the rows in view).
    QList<CompanyCard *> cards() const;
    // Scrolls the card at position into view and gives it the focus.
    void focusCard(int position);

    std::function<void(int position)> onOpen;
    std::function<void(int position)> onDelete;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout(bool rebuild);
    // Tab goes through the cards in view in the order they are seen, each card before its own button.
    void chainCards();
    // The height of every card at that width, as its contents need it. Measured again only when the
    // width or what the card's look depends on has changed since.
    int cardHeightFor(int cardWidth, bool lookMayHaveChanged);
    QString measureKey(int cardWidth) const;

    // A card not in use: one that left the view, a spare or a new one.
    CompanyCard *freeCard(QHash<const Company *, CompanyCard *> &unbound);
    company_list::WorkerExpiryCounts countsFor(const std::shared_ptr<Company> &company);

    std::vector<std::shared_ptr<Company>> _companies;
    QSet<QString> _duplicated;
    QDateTime _now;
    QHash<int, CompanyCard *> _cards;  // the cards in view, by position
    std::vector<CompanyCard *> _spare; // hidden, to be bound again
    int _columns = 1;
    WorkerExpiryCache *_expiries = nullptr;
    int _measuredWidth = -1;
    QString _measuredKey;
    int _cardHeight = 0;
    QList<QWidget *> _chained;
};

class SuggestionMark;

// One row of the suggestion panel; the panel keeps its rows and gives them the next query's results.
class SuggestionRow : public QFrame {
    Q_OBJECT
public:
    SuggestionRow(const SearchResult &result, QWidget *parent = nullptr);
    const SearchResult &result() const { return _result; }
    void setResult(const SearchResult &result);

signals:
    void chosen();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyleSubtitle();

    SearchResult _result;
    SuggestionMark *_mark;
    QLabel *_name;
    QLabel *_subtitle;
};

} // namespace orlumo
