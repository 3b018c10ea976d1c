#include "utils/settings_store.h"

#include "utils/logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace orlumo {

using json = nlohmann::ordered_json;

namespace {
std::string key8(const QString &key)
{
    return key.toStdString();
}
} // namespace

SettingsStore::SettingsStore(QString filePath, QObject *parent) : QObject(parent), _path(std::move(filePath))
{
    reload();
}

void SettingsStore::replaceValues(json values)
{
    _values = std::move(values);
    _index.clear();
    _indexed = false;
}

void SettingsStore::reload()
{
    replaceValues(json::object());
    QFile f(_path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lcSettings) << "cannot read settings file" << _path << f.errorString();
        return;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    json doc = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        // Keep the unreadable file aside rather than overwrite it on the next write.
        const QString aside = _path + ".corrupt-" + QString::number(QDateTime::currentMSecsSinceEpoch());
        QFile::rename(_path, aside);
        qCWarning(lcSettings) << "settings file unreadable, moved aside to" << aside;
        return;
    }
    replaceValues(std::move(doc));
}

const json *SettingsStore::find(const QString &key) const
{
    if (!_indexed) {
        _index.reserve(_values.size());
        for (auto it = _values.begin(); it != _values.end(); ++it)
            _index.emplace(it.key(), &*it);
        _indexed = true;
    }
    const auto found = _index.find(key8(key));
    return found == _index.end() ? nullptr : found->second;
}

std::optional<bool> SettingsStore::getBool(const QString &key) const
{
    const json *v = find(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> SettingsStore::getInt(const QString &key) const
{
    const json *v = find(key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    return v->is_number_unsigned() ? qint64(v->get<quint64>()) : v->get<qint64>();
}

std::optional<double> SettingsStore::getDouble(const QString &key) const
{
    const json *v = find(key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

std::optional<QString> SettingsStore::getString(const QString &key) const
{
    const json *v = find(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QStringList> SettingsStore::getStringList(const QString &key) const
{
    const json *v = find(key);
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList out;
    for (const auto &e : *v) {
        if (!e.is_string())
            return std::nullopt;
        out << QString::fromStdString(e.get<std::string>());
    }
    return out;
}

QString SettingsStore::encodeKeyPart(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}

bool SettingsStore::contains(const QString &key) const
{
    return find(key) != nullptr;
}

QStringList SettingsStore::keys() const
{
    QStringList out;
    for (auto it = _values.begin(); it != _values.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

bool SettingsStore::put(const QString &key, json value)
{
    // Changed in place rather than on a copy: the file holds thousands of alert marks, and copying them
    // for every write costs more than writing them.
    const std::string k = key8(key);
    if (const auto it = _values.find(k); it != _values.end()) {
        json previous = std::exchange(*it, std::move(value));
        if (!persist(_values)) {
            *it = std::move(previous);
            return false;
        }
    } else {
        _values[k] = std::move(value);
        // Appending may move every value: the look-up table is made again when next needed.
        _index.clear();
        _indexed = false;
        if (!persist(_values)) {
            _values.erase(k);
            return false;
        }
    }
    emit changed(key);
    return true;
}

bool SettingsStore::setBools(const std::vector<std::pair<QString, bool>> &values)
{
    if (values.empty())
        return true;
    json next = _values;
    for (const auto &[key, value] : values)
        next[key8(key)] = value;
    if (!persist(next))
        return false;
    replaceValues(std::move(next));
    for (const auto &[key, value] : values)
        emit changed(key);
    return true;
}

bool SettingsStore::setBool(const QString &key, bool value)
{
    return put(key, value);
}
bool SettingsStore::setInt(const QString &key, qint64 value)
{
    return put(key, value);
}
bool SettingsStore::setDouble(const QString &key, double value)
{
    return put(key, value);
}
bool SettingsStore::setString(const QString &key, const QString &value)
{
    return put(key, value.toStdString());
}

bool SettingsStore::setStringList(const QString &key, const QStringList &value)
{
    json arr = json::array();
    for (const QString &s : value)
        arr.push_back(s.toStdString());
    return put(key, std::move(arr));
}

bool SettingsStore::remove(const QString &key)
{
    if (!contains(key))
        return true;
    json next = _values;
    next.erase(key8(key));
    if (!persist(next))
        return false;
    replaceValues(std::move(next));
    emit changed(key);
    return true;
}

bool SettingsStore::clear()
{
    const QStringList old = keys();
    if (!persist(json::object()))
        return false;
    replaceValues(json::object());
    for (const QString &k : old)
        emit changed(k);
    return true;
}

bool SettingsStore::persist(const json &doc) const
{
    QDir().mkpath(QFileInfo(_path).absolutePath());
    QSaveFile f(_path);
    if (!f.open(QIODevice::WriteOnly)) {
        qCWarning(lcSettings) << "cannot write settings file" << _path << f.errorString();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Written into room for the whole text at once: growing a half-megabyte text step by step copies it
    // over and over.
    std::string text;
    text.reserve(_lastTextSize + _lastTextSize / 8 + 256);
    nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(text), '\t',
                                              json::error_handler_t::replace);
    writer.dump(doc, true, false, 1);
    _lastTextSize = text.size();
    f.write(text.data(), qint64(text.size()));
    if (!f.commit()) {
        qCWarning(lcSettings) << "cannot replace settings file" << _path << f.errorString();
        return false;
    }
    return true;
}

} // namespace orlumo
