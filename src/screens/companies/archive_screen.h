#pragma once

#include "widgets/detail_controls.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QStackedWidget;
class QVBoxLayout;

namespace orlumo {

class Company;
class DatabaseService;
class EmptyState;

// The card of one archived company: avatar, name with its "archived" badge, owner and phone, and the
// restore and permanent-delete buttons.
class ArchivedCompanyCard : public SurfaceCard {
    Q_OBJECT
public:
    ArchivedCompanyCard(std::shared_ptr<Company> company, std::function<void()> onRestore,
                        std::function<void()> onDelete, QWidget *parent = nullptr);
    const std::shared_ptr<Company> &company() const { return _company; }

private:
    std::shared_ptr<Company> _company;
};

// The archived companies, each with restore (an ordinary company again) and permanent delete (out of
// the store, and off the server through the change queue). A refused or failed write shows its error
// in red and leaves the company as it is stored.
class ArchiveScreen : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveScreen(DatabaseService &db, QWidget *parent = nullptr);
    // On the application's record store.
    explicit ArchiveScreen(QWidget *parent = nullptr);

    // Pushes the screen as a page over from's window (the settings screen's tools row).
    static ArchiveScreen *open(QWidget *from);

    void loadArchivedCompanies();
    // Both ask first.
    void restoreCompany(const std::shared_ptr<Company> &company);
    void deleteCompany(const std::shared_ptr<Company> &company);

    bool isLoading() const { return _loading; }
    const std::vector<std::shared_ptr<Company>> &archived() const { return _archived; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void showList();

    DatabaseService &_db;
    std::vector<std::shared_ptr<Company>> _archived;
    bool _loading = true;
    QStackedWidget *_body;
    EmptyState *_empty;
    QWidget *_listHolder;
    QVBoxLayout *_list;
};

} // namespace orlumo
