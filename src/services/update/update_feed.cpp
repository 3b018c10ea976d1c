/*
 * Turns the bytes of a feed reply into an offer, and an offer into the stored pending record and
 * back. On the way in, decodeFeedBody makes the JSON document, feedRefusal picks out an error
 * answer, and parseUpdateInfo reads the members: one of a refused kind throws UpdateFeedError,
 * while a missing or null one takes its default. buildPendingUpdateInfo writes the record and
 * updateInfoFromRecord reads it back through recordText, which is more lenient about kinds. Apart
 * from constant patterns nothing is kept between calls, so the reading can run on a pool thread.
 */
#include "services/update/update_feed.h"

#include "utils/json_nesting.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringDecoder>

namespace orlumo {

using nlohmann::ordered_json;

namespace {

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// Null counts as missing, so a feed may write a member as null to get its default. The readers
// below test this first, which means at() is reached only for a key that exists.
bool absent(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null();
}

QString kindError(const char *key, const char *kind)
{
    return QStringLiteral("%1 must be %2").arg(QLatin1String(key), QLatin1String(kind));
}

// A text member, def when missing or null; any other kind is refused.
QString textMember(const ordered_json &object, const char *key, const QString &def = {})
{
    if (absent(object, key))
        return def;
    const ordered_json &v = object.at(key);
    if (!v.is_string())
        throw UpdateFeedError(kindError(key, "text"));
    return qs(v.get<std::string>());
}

// No conversion is tried: the number 1 or the text "true" is refused like any other wrong kind, so
// a mistyped flag cannot silently switch something on.
bool flagMember(const ordered_json &object, const char *key, bool def)
{
    if (absent(object, key))
        return def;
    const ordered_json &v = object.at(key);
    if (!v.is_boolean())
        throw UpdateFeedError(kindError(key, "a flag"));
    return v.get<bool>();
}

// Whatever kind the value is, as text; empty when missing or null.
QString textForm(const ordered_json &object, const char *key)
{
    if (absent(object, key))
        return {};
    const ordered_json &v = object.at(key);
    // dump() would put quotes around a text, so a text is taken as it is. The number 5242880
    // becomes "5242880", the same result as the text "5242880".
    return v.is_string() ? qs(v.get<std::string>()) : qs(v.dump());
}

} // namespace

nlohmann::ordered_json decodeFeedBody(const QByteArray &body, const QByteArray &contentType)
{
    QByteArray text = body;
    // Takes the value with or without an opening quote and stops at a quote, semicolon or space:
    // text/json; charset="windows-1256" gives windows-1256.
    static const QRegularExpression charsetPattern(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charsetPattern.match(QString::fromLatin1(contentType));
    if (m.hasMatch()) {
        const QString charset = m.captured(1);
        if (charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0 &&
            charset.compare(QLatin1String("utf8"), Qt::CaseInsensitive) != 0) {
            // The JSON parser reads UTF-8, so any other character set goes through QString and is
            // written out again as UTF-8. A name Qt has no decoder for is an error, since guessing
            // would garble the texts.
            QStringDecoder decoder(charset.toLatin1().constData());
            if (!decoder.isValid())
                throw UpdateFeedError(QStringLiteral("unknown character set ") + charset);
            const QString decoded = decoder.decode(body);
            text = decoded.toUtf8();
        }
    }
    // Within the one depth every reply is read in: the offer's reading writes values out as text.
    const ordered_json doc = parseReplyJsonOrDiscarded(std::string_view(text.constData(), std::size_t(text.size())));
    if (doc.is_discarded())
        throw UpdateFeedError(QStringLiteral("the feed is not JSON"));
    if (!doc.is_object())
        throw UpdateFeedError(QStringLiteral("the feed is not a JSON object"));
    return doc;
}

std::optional<QString> feedRefusal(const nlohmann::ordered_json &feed)
{
    // Only the JSON false marks a refusal. A missing member, true, or the text "false" all leave
    // the document to be read as a feed.
    const auto success = feed.is_object() ? feed.find("success") : feed.end();
    if (success == feed.end() || !success->is_boolean() || success->get<bool>())
        return std::nullopt;
    const auto message = feed.find("message");
    // A refusal without a text message gives an empty string, not nullopt, because the caller
    // tells a refusal by the optional having a value.
    return message != feed.end() && message->is_string() ? qs(message->get<std::string>()) : QString();
}

std::optional<UpdateInfo> parseUpdateInfo(const nlohmann::ordered_json &feed, const QString &currentVersion,
                                          qint64 currentVersionCode)
{
    if (!feed.is_object())
        throw UpdateFeedError(QStringLiteral("the feed is not a JSON object"));
    UpdateInfo info;
    info.version = textMember(feed, "latest_version", currentVersion);
    // Without a build number in the feed the installed one stays. The caller offers only a greater
    // number, so such a feed leads to no offer.
    info.versionCode = currentVersionCode;
    if (!absent(feed, "current_version_code")) {
        const ordered_json &code = feed.at("current_version_code");
        if (!code.is_number_integer())
            throw UpdateFeedError(kindError("current_version_code", "an integer number"));
        // The parser stores non-negative integers as unsigned and negative ones as signed, so each
        // is read in its own form before it becomes a qint64.
        info.versionCode = code.is_number_unsigned() ? qint64(code.get<quint64>()) : code.get<qint64>();
    }
    // The value is dropped; the call is made for its check, since a release_date of the wrong kind
    // refuses the whole feed. min_supported_version below is treated the same way.
    textMember(feed, "release_date");
    if (!absent(feed, "changelog")) {
        const ordered_json &changelog = feed.at("changelog");
        if (!changelog.is_object())
            throw UpdateFeedError(kindError("changelog", "an object"));
        if (!absent(changelog, "ar")) {
            const ordered_json &lines = changelog.at("ar");
            if (!lines.is_array())
                throw UpdateFeedError(kindError("changelog.ar", "an array"));
            for (const ordered_json &line : lines) {
                if (!line.is_string())
                    throw UpdateFeedError(kindError("changelog.ar", "an array of texts"));
                info.changelog << qs(line.get<std::string>());
            }
        }
    }
    info.isCritical = flagMember(feed, "is_critical", false);
    textMember(feed, "min_supported_version", QStringLiteral("1.0.0"));
    info.autoUpdateEnabled = flagMember(feed, "auto_update_enabled", true);

    // Tested after the members above, so a wrong kind among them throws even when the feed has no
    // entry for this platform.
    if (absent(feed, "windows"))
        return std::nullopt;
    const ordered_json &windows = feed.at("windows");
    if (!windows.is_object())
        throw UpdateFeedError(kindError("windows", "an object"));
    info.downloadUrl = textMember(windows, "download_url");
    // The address must already be read here: when the feed names no type, the type is derived from
    // the address.
    info.installerType = textMember(windows, "installer_type", detectInstallerType(info.downloadUrl));
    // The size may come as a number or a text. It is only for display, so a missing or unreadable
    // one such as "12.5" becomes 0 and shows as unknown instead of refusing the offer.
    info.fileSize = formatFileSize(decimalInteger(textForm(windows, "file_size")).value_or(0));
    // A missing hash or signature stays empty and does not stop the offer here. Later steps act on
    // it: downloadUpdate refuses an empty hash, and an empty signature keeps the offer from being
    // installed unasked.
    info.sha256 = textForm(windows, "sha256");
    info.signature = textForm(windows, "signature");
    // The version names the downloaded file: only a plain version is taken.
    if (!isPlainVersion(info.version))
        return std::nullopt;
    return info;
}

QString formatFileSize(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("غير معروف");
    // 1048576 is 1024 * 1024, so 5242880 bytes give "5.00 MB".
    return QString::number(double(bytes) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

QString detectInstallerType(const QString &downloadUrl)
{
    return downloadUrl.toLower().endsWith(QLatin1String(".zip")) ? QStringLiteral("zip") : QStringLiteral("exe");
}

bool isPlainVersion(const QString &version)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z._-]+$"));
    // The pattern lets single dots through and would also accept two in a row, hence the second
    // test: "1.2-beta_3" is plain, "1..2" and "a/b" are not.
    return plain.match(version).hasMatch() && !version.contains(QLatin1String(".."));
}

QString normalizeHash(const QString &hash)
{
    return hash.trimmed().toLower();
}

std::optional<qint64> decimalInteger(const QString &text)
{
    // toLongLong skips surrounding white space, so the pattern is what refuses " 12". It accepts a
    // sign: "+12" gives 12. Digits too many for a qint64 pass the pattern but fail the conversion,
    // and give nothing.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

nlohmann::ordered_json buildPendingUpdateInfo(const UpdateInfo &info, const std::optional<QString> &filePath,
                                              const QDateTime &now, bool manualInstallRequired,
                                              const std::optional<QString> &manualInstallReason,
                                              const std::optional<QString> &signatureCheck)
{
    ordered_json changelog = ordered_json::array();
    for (const QString &line : info.changelog)
        changelog.push_back(utf8(line));
    ordered_json r = ordered_json::object();
    // The key names are the contract with updateInfoFromRecord and the update service, which look
    // them up by the same texts. A key renamed here alone would read back as empty.
    r["version"] = utf8(info.version);
    r["changelog"] = changelog;
    r["releaseNotes"] = utf8(info.changelog.join(u'\n'));
    r["is_critical"] = info.isCritical;
    r["file_size"] = utf8(info.fileSize);
    r["download_url"] = utf8(info.downloadUrl);
    r["installer_type"] = utf8(info.installerType);
    r["version_code"] = info.versionCode;
    r["sha256"] = utf8(info.sha256);
    r["signature"] = utf8(info.signature);
    r["filePath"] = filePath ? ordered_json(utf8(*filePath)) : ordered_json(nullptr);
    // The time goes with the file: both are null or both are set, so a record without a download
    // carries no download time.
    r["downloaded_at"] = filePath ? ordered_json(utf8(now.toString(Qt::ISODateWithMs))) : ordered_json(nullptr);
    r["manual_install_required"] = manualInstallRequired;
    r["manual_install_reason"] = manualInstallReason ? ordered_json(utf8(*manualInstallReason)) : ordered_json(nullptr);
    r["signature_check"] = signatureCheck ? ordered_json(utf8(*signatureCheck)) : ordered_json(nullptr);
    r["offered_by"] = utf8(info.offeredBy);
    return r;
}

QString recordText(const QJsonObject &record, const QString &key)
{
    const QJsonValue v = record.value(key);
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers are written as integers because QString::number of a double keeps six
        // significant digits: 1234567 would become "1.23457e+06", which decimalInteger refuses,
        // and the version code would read as 0.
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    return {};
}

UpdateInfo updateInfoFromRecord(const QJsonObject &record)
{
    UpdateInfo info;
    info.version = recordText(record, QStringLiteral("version"));
    // An unreadable code becomes 0, which installFromRecord takes as a record it cannot download
    // from.
    info.versionCode = decimalInteger(recordText(record, QStringLiteral("version_code"))).value_or(0);
    info.downloadUrl = recordText(record, QStringLiteral("download_url"));
    const QJsonValue type = record.value(QLatin1String("installer_type"));
    info.installerType = type.isString() ? type.toString() : detectInstallerType(info.downloadUrl);
    const QJsonValue changelog = record.value(QLatin1String("changelog"));
    if (changelog.isArray()) {
        for (const QJsonValue &line : changelog.toArray())
            info.changelog << (line.isString() ? line.toString() : line.toVariant().toString());
    } else if (!changelog.isUndefined() && !changelog.isNull()) {
        // A missing or null changelog is an empty list; any other kind that is no array ends the
        // reading.
        throw UpdateFeedError(QStringLiteral("changelog must be an array"));
    }
    info.isCritical = record.value(QLatin1String("is_critical")).toBool(false);
    info.fileSize = recordText(record, QStringLiteral("file_size"));
    // The record does not hold this flag, so the rebuilt offer takes the feed's default.
    info.autoUpdateEnabled = true;
    info.sha256 = recordText(record, QStringLiteral("sha256"));
    info.signature = recordText(record, QStringLiteral("signature"));
    info.offeredBy = recordText(record, QStringLiteral("offered_by"));
    return info;
}

} // namespace orlumo
