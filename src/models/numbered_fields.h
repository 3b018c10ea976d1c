#pragma once
// Field-numbered record bodies: a count byte, then (field number, tagged value) pairs. A number the
// record does not list is skipped; a listed field that is missing or of another kind fails the read.

#include "kovra/adapters.h"
#include "kovra/errors.h"

#include <QStringList>

#include <map>

namespace orlumo {

class NumberedFields {
public:
    // Reads the count byte and the pairs; a later pair with the same number replaces an earlier one.
    explicit NumberedFields(kovra::BinaryReader &reader, const char *record) : _record(record)
    {
        const int count = reader.readByte();
        for (int i = 0; i < count; ++i) {
            const int number = reader.readByte();
            _fields[number] = reader.read();
        }
    }

    using KindTest = bool (*)(const kovra::Value &);

    const kovra::Value &field(int number, KindTest isKind, const char *kind) const
    {
        const auto it = _fields.find(number);
        if (it == _fields.end())
            throw kovra::TypeError(QStringLiteral("%1: field %2 is missing").arg(QLatin1String(_record)).arg(number));
        if (!isKind(it->second))
            throw kovra::TypeError(QStringLiteral("%1: field %2 holds %3, not %4")
                                       .arg(QLatin1String(_record))
                                       .arg(number)
                                       .arg(it->second.typeName(), QLatin1String(kind)));
        return it->second;
    }
    QString text(int number) const
    {
        return field(
                   number, [](const kovra::Value &v) { return v.isString(); }, "text")
            .toString();
    }
    bool flag(int number) const
    {
        return field(
                   number, [](const kovra::Value &v) { return v.isBool(); }, "a flag")
            .toBool();
    }
    qint64 integer(int number) const
    {
        return field(
                   number, [](const kovra::Value &v) { return v.isInt(); }, "an integer")
            .toInt();
    }
    kovra::DateTime dateTime(int number) const
    {
        return field(
                   number, [](const kovra::Value &v) { return v.isDateTime(); }, "a date-time")
            .toDateTime();
    }
    QStringList texts(int number) const
    {
        const kovra::Value &v = field(number, &isTextList, "a list of texts");
        if (v.type() == kovra::Value::Type::StringList)
            return v.toStringList();
        QStringList out;
        for (const kovra::Value &e : v.toList())
            out << e.toString();
        return out;
    }
    template <typename T> std::shared_ptr<T> object(int number, const char *kind) const
    {
        const kovra::Value &v = field(
            number, [](const kovra::Value &v) { return v.isObject(); }, kind);
        auto p = std::dynamic_pointer_cast<T>(v.toObject());
        if (!p)
            throw kovra::TypeError(QStringLiteral("%1: field %2 holds %3, not %4")
                                       .arg(QLatin1String(_record))
                                       .arg(number)
                                       .arg(v.typeName(), QLatin1String(kind)));
        return p;
    }

private:
    // A list of texts as the engine writes it, or a general list holding only texts.
    static bool isTextList(const kovra::Value &v)
    {
        if (v.type() == kovra::Value::Type::StringList)
            return true;
        if (!v.isList())
            return false;
        for (const kovra::Value &e : v.toList())
            if (!e.isString())
                return false;
        return true;
    }

    const char *_record;
    std::map<int, kovra::Value> _fields;
};

// Writes fields in number order, starting at 0.
inline void writeNumberedFields(kovra::BinaryWriter &writer, std::initializer_list<kovra::Value> fields)
{
    writer.writeByte(int(fields.size()));
    int number = 0;
    for (const kovra::Value &v : fields) {
        writer.writeByte(number++);
        writer.write(v);
    }
}

} // namespace orlumo
