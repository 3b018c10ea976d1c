#pragma once
// The tutorial lists a page at a time, and one tutorial looked up after a write went unanswered. The
// paging, `search` and `category` parameters are optional: a server that does not know them lists its
// first page unfiltered, and says no `total`.

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class ApiService;
class Tutorial;

struct TutorialPageQuery {
    int limit = 200;
    int offset = 0;
    bool oldestFirst = false;
    QString search;   // in the title, description or author's name
    QString category; // exactly
};

struct TutorialListPage {
    std::vector<std::shared_ptr<Tutorial>> tutorials;
    std::optional<qint64> total; // how many match in all, when the server says
};

// Nothing when the request failed or the reply could not be read (problem then says why).
QCoro::Task<std::optional<TutorialListPage>> getTutorialsPage(ApiService &api, TutorialPageQuery query,
                                                              QString *problem = nullptr);
QCoro::Task<std::optional<TutorialListPage>> getMyTutorialsPage(ApiService &api, QString userId,
                                                                TutorialPageQuery query, QString *problem = nullptr);
QCoro::Task<std::optional<TutorialListPage>> getPendingTutorialsPage(ApiService &api, QString userId, QString status,
                                                                     TutorialPageQuery query,
                                                                     QString *problem = nullptr);
// The tutorial as the server has it now: nothing when no answer came or it could not be read (it may
// exist), a null pointer when the server answered that it has none.
QCoro::Task<std::optional<std::shared_ptr<Tutorial>>> lookUpTutorial(ApiService &api, QString id, QString viewerId);

} // namespace orlumo
