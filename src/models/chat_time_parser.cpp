#include "models/chat_time_parser.h"

#include "models/chat_readings.h"
#include "utils/record_dates.h"

#include <QDateTime>

namespace orlumo {

namespace {

// The instant of a wall-clock time that the shared reader took as local, read at the server's offset
// instead. The local offset in force at that time (not today's) undoes the reader's, so a winter
// message read in summer keeps its hour.
kovra::DateTime fromServerWallClock(const kovra::DateTime &readAsLocal)
{
    const qint64 us = readAsLocal.microsecondsSinceEpoch();
    const qint64 ms = us / 1000 - (us % 1000 < 0 ? 1 : 0);
    const qint64 localOffset = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc();
    const qint64 wallUs = us + localOffset * 1'000'000;
    return kovra::DateTime(wallUs - qint64(ChatTimeParser::kServerOffsetSeconds) * 1'000'000, false);
}

} // namespace

std::optional<kovra::DateTime> ChatTimeParser::parse(const nlohmann::ordered_json &value, bool allowNull)
{
    const auto unreadable = [allowNull]() -> std::optional<kovra::DateTime> {
        if (allowNull)
            return std::nullopt;
        return nowDateTime();
    };
    if (value.is_null())
        return unreadable();
    QString text = chat::textOf(value).trimmed();
    // Only the first blank: it stands between the date and the time.
    const qsizetype blank = text.indexOf(u' ');
    if (blank >= 0)
        text[blank] = u'T';
    const std::optional<kovra::DateTime> read = parseIsoDateTime(text);
    if (!read)
        return unreadable();
    // A zone the text names (the reader gives those as UTC) is honoured whatever its spelling.
    if (read->isUtc())
        return read->toLocal();
    return fromServerWallClock(*read);
}

kovra::DateTime ChatTimeParser::parseRequired(const nlohmann::ordered_json &value)
{
    return *parse(value, false);
}

} // namespace orlumo
