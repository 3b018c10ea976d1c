#pragma once
// The office's four reports, each shared as a PDF, printed, or saved as a spreadsheet and opened.
// One export runs at a time; the page's texts are Arabic in both interface languages.

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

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

signals:
    void busyChanged(bool busy);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Veil;

    // One step of an action: its failure text, empty on success or when the user cancelled.
    using Work = std::function<QCoro::Task<QString>(QPointer<ReportsScreen>, const ReportService *, QString)>;
    // Runs work unless an export is running, with the busy flag set until it ends; a failure, thrown
    // or returned, shows failurePrefix and its text. Nothing touches the page once it is gone.
    void runExclusive(const QString &key, const QString &failurePrefix, Work work);
    void exportPdf(const QString &key);
    void printPdf(const QString &key);
    void exportExcel(const QString &key);
    void setBusy(bool busy);
    void toast(const QString &text, bool ok = true);

    const ReportService *_reports;
    bool _busy = false;
    QList<QPushButton *> _buttons;
    Veil *_veil = nullptr;
};

} // namespace orlumo
