#pragma once
// The office's four reports, each shared as a PDF, printed, or saved as a spreadsheet and opened.
// One export runs at a time in the whole window: it shows how far it has come, can be cancelled, and
// goes on when the page is left; its end is said in the window wherever the person is. The page's
// texts are Arabic in both interface languages.

#include "services/reports/report_job.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;
class QTimer;

namespace orlumo {

class ReportService;

class ReportsScreen : public QWidget {
    Q_OBJECT
public:
    // The report keys in the order of their cards.
    static const QStringList keys;

    // Over ReportService::instance() when reports is null; reports must outlive any export.
    explicit ReportsScreen(const ReportService *reports = nullptr, QWidget *parent = nullptr);
    ~ReportsScreen() override;

    bool isBusy() const { return _busy; }
    // The export under way in this window's application, if any (started from this page or another).
    static ReportJobPtr runningJob();

signals:
    void busyChanged(bool busy);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Veil;

    // Where an action's dialogs and messages go: the page while it is open, else its window.
    struct Place {
        QPointer<ReportsScreen> page;
        QPointer<QWidget> window;
        QWidget *widget() const { return page ? static_cast<QWidget *>(page.data()) : window.data(); }
    };
    // One step of an action: its failure text, empty on success or when the user cancelled a dialog.
    using Work = std::function<QCoro::Task<QString>(Place, const ReportService *, QString, ReportJobPtr)>;
    // Runs work unless an export is running, with the busy flag set until it ends; a failure, thrown
    // or returned, shows failurePrefix and its text, a cancel says so. Once the page is gone the
    // work goes on and its messages go to the window.
    void runExclusive(const QString &key, const QString &failurePrefix, Work work);
    // Follows the running export: busy while it runs, its progress on the veil.
    void follow();
    void exportPdf(const QString &key);
    void printPdf(const QString &key);
    void exportExcel(const QString &key);
    void setBusy(bool busy);

    const ReportService *_reports;
    bool _busy = false;
    QList<QPushButton *> _buttons;
    QWidget *_titleBar = nullptr;
    Veil *_veil = nullptr;
    QTimer *_follow = nullptr;
};

} // namespace orlumo
