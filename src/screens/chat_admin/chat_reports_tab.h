#pragma once
// The chat admin panel's reports tab: one expandable card per user report; a pending one can be
// accepted or rejected, unless its id is no number the server could take.

#include <QList>
#include <QWidget>

#include <nlohmann/json.hpp>

#include <functional>

class QVBoxLayout;

namespace orlumo {

class ChatReportsTab : public QWidget {
    Q_OBJECT
public:
    explicit ChatReportsTab(QWidget *parent = nullptr);

    void showReports(const QList<nlohmann::ordered_json> &reports, bool loading);

    // The report's number and "accept" or "reject".
    std::function<void(qint64 number, const QString &action)> onReview;

private:
    QWidget *card(const nlohmann::ordered_json &report);

    QWidget *_list = nullptr;
    QVBoxLayout *_listLayout = nullptr;
};

} // namespace orlumo
