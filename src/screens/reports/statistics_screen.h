#pragma once
// Counts over the office's records: companies, workers and tasks, companies with and without workers,
// and how residence permits and documents stand against their expiry dates. Read once when the page
// opens: the records are copied on the window thread and counted on the work pool, the page showing a
// progress ring until the figures come. The texts follow the interface language.

#include "state/statistics_figures.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace orlumo {

class DatabaseService;
class TextLabel;

class StatisticsScreen : public QWidget {
    Q_OBJECT
public:
    // Over DatabaseService::instance() when db is null.
    explicit StatisticsScreen(const DatabaseService *db = nullptr, QWidget *parent = nullptr);
    ~StatisticsScreen() override;

    // Whether the figures are still being worked out.
    bool isLoading() const { return _loading; }
    const StatisticsFigures &figures() const { return _figures; }

signals:
    // The cards stand with the figures.
    void figuresShown();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct LabelText {
        QPointer<TextLabel> label;
        const char *arabic;
        const char *english;
    };

    void loadData(const DatabaseService &db);
    void showFigures();
    void applyTexts();

    StatisticsFigures _figures;
    bool _loading = true;
    QVBoxLayout *_column = nullptr;
    QWidget *_ring = nullptr;
    std::vector<LabelText> _texts;
};

} // namespace orlumo
