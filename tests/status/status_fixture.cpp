/*
 * Helpers that run a task without a value, add numbered events and read stored settings back as
 * JSON.
 */
#include "status_fixture.h"

namespace orlumo::test {

void finish(QCoro::Task<> task)
{
    // The template keeps its result in an optional, which cannot hold void, so the task is wrapped
    // in one that gives true.
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task));
    finish(std::move(wrapped));
}

nlohmann::ordered_json StatusTest::storedJson(const QString &key)
{
    const std::optional<QString> text = settings().getString(key);
    if (!text)
        return nullptr;
    return nlohmann::ordered_json::parse(text->toStdString());
}

std::vector<QString> StatusTest::storedMessages()
{
    std::vector<QString> out;
    // A missing setting gives JSON null, which iterates as empty, so the list is empty too.
    for (const auto &e : storedJson(QStringLiteral("system_status_events")))
        out.push_back(QString::fromStdString(e.at("message").get<std::string>()));
    return out;
}

void StatusTest::addEvents(int count, const QString &category)
{
    for (int i = 0; i < count; ++i)
        finish(status->addEvent(category, QStringLiteral("m%1").arg(i), QStringLiteral("auto")));
}

} // namespace orlumo::test
