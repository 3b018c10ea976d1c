#pragma once
// The chat admin panel's first tab: six statistic cards (two or three a row) and four quick actions.

#include <QList>
#include <QWidget>

#include <nlohmann/json.hpp>

class QGridLayout;
class QLabel;
class QPushButton;

namespace orlumo {

class ChatAdminDashboard : public QWidget {
    Q_OBJECT
public:
    explicit ChatAdminDashboard(QWidget *parent = nullptr);

    // Shows the statistics map ("0" for a missing value) in the cards.
    void showStatistics(const nlohmann::ordered_json &statistics, int columns);
    void setColumns(int columns);
    int columns() const { return _columns; }
    QList<QWidget *> cards() const { return _cards; }

signals:
    void createRoomRequested();
    void moderatorsRequested();
    void reportsRequested();
    void settingsRequested();

private:
    void placeCards();

    int _columns = 2;
    QGridLayout *_grid = nullptr;
    QList<QWidget *> _cards;
    QList<QLabel *> _values;
    QList<QLabel *> _labels;
    QLabel *_heading = nullptr;
    QList<QPushButton *> _actions;
};

} // namespace orlumo
