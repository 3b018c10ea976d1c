#pragma once
// Counts over the office's records: companies, workers and tasks, companies with and without workers,
// and how residence permits and documents stand against their expiry dates. Read once when the page
// opens; the texts follow the interface language.

#include "state/statistics_figures.h"

#include <QWidget>

namespace orlumo {

class DatabaseService;

class StatisticsScreen : public QWidget {
    Q_OBJECT
public:
    // Over DatabaseService::instance() when db is null.
    explicit StatisticsScreen(const DatabaseService *db = nullptr, QWidget *parent = nullptr);
    ~StatisticsScreen() override;

    const StatisticsFigures &figures() const { return _figures; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void loadData(const DatabaseService &db);

    StatisticsFigures _figures;
};

} // namespace orlumo
