#pragma once

#include "models/company.h"
#include "models/sync_record.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QTimer;
class QVBoxLayout;

namespace orlumo {

class DatabaseService;
class PageTitle;

// The read-only view of one client company: owner, portal logins (passwords masked), licence entries,
// company attachments and workers with their documents and attachments. Values are copied with one
// click, worker documents with a double click; attachments open through the file opener. From here
// the company is opened in the editor or archived.
class CompanyDetailsPage : public QWidget {
    Q_OBJECT
public:
    // company: the stored record (shown as it is now and after every save of the editor); position:
    // its place in the opener's list, handed on to the editor unchanged.
    CompanyDetailsPage(DatabaseService &db, std::shared_ptr<Company> company, int position = -1,
                       QWidget *parent = nullptr);
    // On the application's record store.
    explicit CompanyDetailsPage(std::shared_ptr<Company> company, int position = -1, QWidget *parent = nullptr);

    // Makes the company list, the due-date centre and the editor use this page and the attachment
    // files; uninstall() takes them out again (tests).
    static void install();
    static void uninstall();

    const std::shared_ptr<Company> &company() const { return _company; }
    int position() const { return _position; }

    // Builds the sections again from the record.
    void rebuild();
    // Opens a path or a server address as far as it may be opened here (see planOpen()).
    void openFile(const QString &target);
    void showAttachmentOptions(const kovra::Value::Map &entry);
    void showImageViewer(const kovra::Value::Map &entry);
    void openEditor();
    void showDeleteConfirmation();

    // blue, green, orange, purple, teal, red, brown by the name's first UTF-16 unit modulo 7.
    static QColor avatarColor(const QString &name);
    // A worker's or licence's expiry as shown: the screens' date form for a date or ISO text, other text as it is
    // (a licence's cut at its first blank), "" for nothing.
    static QString displayDate(const kovra::Value &value, bool licence);
    // A worker document's colour: none or more than 30 whole days left green, 0 to 30 orange, past red.
    static QColor documentColor(const kovra::Value::Map &document, const QDateTime &now);
    // What a double click on a document tile outside its name and number copies ("" for nothing).
    static QString documentText(const kovra::Value::Map &document);

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The company's name in the title bar, cut with an ellipsis when the bar is too narrow for it.
    void fitTitle();
    QWidget *ownerSection();
    QWidget *loginsSection();
    QWidget *licencesSection();
    QWidget *companyAttachmentsSection();
    QWidget *workersSection();
    QWidget *workerCard(const kovra::Value::Map &worker);
    void showMoreWorkers();
    void requestMoreWorkers();
    QWidget *documentTile(const kovra::Value::Map &document);
    QWidget *attachmentTiles(const MapList &attachments);
    QWidget *copyableRow(const QString &name, const QString &labelAr, const QString &labelEn, const QString &value,
                         bool password = false);
    void copy(const QString &text, const QString &message);
    void archive();
    // After a write of the store: the company as the store holds it now, or the page closes when it is gone.
    void followStore();

    DatabaseService &_db;
    Company _shown; // the company as last drawn
    std::shared_ptr<Company> _company;
    int _position;
    PageTitle *_title;
    QWidget *_content = nullptr;
    QVBoxLayout *_column;
    QPointer<QVBoxLayout> _workersColumn; // the workers section's, while it has cards still to make
    std::size_t _workersShown = 0;
    std::size_t _workersWanted = 0; // cards asked for so far: a step of twelve at a time
    QTimer *_moreWorkers;           // the next step of cards, on a later turn
};

} // namespace orlumo
