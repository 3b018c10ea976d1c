// kovractl: maintenance of box files.
//   kovractl --home DIR put BOX KEY JSON | get BOX KEY | delete BOX KEY | keys BOX | compact BOX
//     work through the engine, as the application does (taking the box's lock);
//   kovractl dump FILE | verify FILE
//     read a box file without changing it or taking part in its lock.
//   --records shows the application's companies, tasks, accounts and users as their map forms;
//   kovractl export|import --home DIR [--user ID] FILE moves the backup data map (records.h).
// A KEY of digits is an integer key, anything else a text key.
#include "kovra/adapters.h"
#include "kovra/errors.h"
#include "kovra/frames.h"
#include "kovra/kovra.h"
#include "records.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>

using Json = nlohmann::ordered_json;
using namespace kovra;

namespace {

// Returns the exit code along with printing, so callers can return usage() directly. The tool's
// codes: 0 done, 1 for a missing key or a file that fails verify, 2 for wrong arguments, an
// unreadable file or an exception.
int usage()
{
    std::cerr << "usage:\n"
                 "  kovractl --home DIR put BOX KEY JSON\n"
                 "  kovractl --home DIR get BOX KEY\n"
                 "  kovractl --home DIR delete BOX KEY\n"
                 "  kovractl --home DIR keys BOX\n"
                 "  kovractl --home DIR compact BOX\n"
                 "  kovractl dump FILE\n"
                 "  kovractl verify FILE\n"
                 "  kovractl export|import --home DIR [--user ID] FILE\n"
                 "  --records: show the application's records as their map forms\n";
    return 2;
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// Keeps number keys and text keys apart: "42" gives the integer 42 and "007" the integer 7, while
// "-5", "4a" and an empty text give text keys.
Key parseKey(const QString &text)
{
    bool digits = !text.isEmpty();
    // isDigit() also accepts digits of other scripts, such as Arabic-Indic ones; the limit of 128
    // leaves those as text.
    for (QChar c : text)
        digits = digits && c.isDigit() && c.unicode() < 128;
    if (!digits)
        return Key(text);
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? Key(n) : Key(qint64(-1)); // too large: refused when written
}

// An integer key prints as a number and a text key in quotes, so 5 and "5" stay distinct in the
// output.
Json keyJson(const Key &k)
{
    return k.isInt() ? Json(k.toInt()) : Json(utf8(k.toString()));
}

Json kind(const char *name)
{
    return Json{{"kind", name}};
}

// JSON's own kinds as they are; every other kind as an object naming it.
Json tagged(const Value &v)
{
    // Calls itself for list elements, map values and record forms, so a special kind nested deeper
    // is tagged there as well. Every case returns.
    switch (v.type()) {
    case Value::Type::Null:
        return nullptr;
    case Value::Type::Int:
        return v.toInt();
    case Value::Type::Double: {
        const double d = v.toDouble();
        // JSON has no NaN or infinity and the library would print null for them, so these become
        // objects with a text value.
        if (std::isfinite(d))
            return d;
        Json j = kind("double");
        // isnan() is asked first because NaN > 0 is false, and a NaN would otherwise come out as
        // "-Infinity".
        j["value"] = std::isnan(d) ? "NaN" : (d > 0 ? "Infinity" : "-Infinity");
        return j;
    }
    case Value::Type::Bool:
        return v.toBool();
    case Value::Type::String:
        return utf8(v.toString());
    case Value::Type::Bytes: {
        Json j = kind("bytes");
        j["base64"] = v.toBytes().toBase64().toStdString();
        return j;
    }
    case Value::Type::IntList:
    case Value::Type::DoubleList:
    case Value::Type::BoolList:
    case Value::Type::StringList: {
        static const std::map<Value::Type, const char *> names{{Value::Type::IntList, "intList"},
                                                               {Value::Type::DoubleList, "doubleList"},
                                                               {Value::Type::BoolList, "boolList"},
                                                               {Value::Type::StringList, "stringList"}};
        Json j = kind(names.at(v.type()));
        Json values = v.toJson(); // integers, flags and texts are JSON's own
        // Doubles are rebuilt one by one so that special values survive: 1.5 and NaN become 1.5
        // and an object of kind "double" inside the values array.
        if (v.type() == Value::Type::DoubleList) {
            values = Json::array();
            for (double x : v.toDoubleList())
                values.push_back(tagged(Value(x)));
        }
        j["values"] = values;
        return j;
    }
    case Value::Type::List: {
        Json a = Json::array();
        for (const Value &x : v.toList())
            a.push_back(tagged(x));
        return a;
    }
    case Value::Type::Map: {
        // An empty map keeps the true and prints as {}. One key of another kind switches the whole
        // map to pairs: a map from 1 to "a" gets the entries [[1,"a"]].
        bool textKeys = true;
        for (const auto &[k, x] : v.toMap())
            textKeys = textKeys && k.isString();
        if (textKeys) {
            Json o = Json::object();
            for (const auto &[k, x] : v.toMap())
                o[utf8(k.toString())] = tagged(x);
            return o;
        }
        Json j = kind("map");
        Json entries = Json::array();
        for (const auto &[k, x] : v.toMap())
            entries.push_back(Json::array({tagged(k), tagged(x)}));
        j["entries"] = entries;
        return j;
    }
    case Value::Type::DateTime: {
        Json j = kind("dateTime");
        j["iso"] = utf8(v.toDateTime().toIso8601());
        j["utc"] = v.toDateTime().isUtc();
        return j;
    }
    case Value::Type::DateTimeWithoutTZ: {
        Json j = kind("dateTimeWithoutTZ");
        j["iso"] = utf8(v.toDateTimeWithoutTZ().toIso8601());
        return j;
    }
    case Value::Type::BigInt: {
        Json j = kind("bigInt");
        j["value"] = utf8(v.toBigInt().toString());
        return j;
    }
    case Value::Type::KovraList: {
        Json j = kind("kovraList");
        j["box"] = utf8(v.toKovraList()->boxName());
        Json keys = Json::array();
        for (const Key &k : v.toKovraList()->keys())
            keys.push_back(keyJson(k));
        j["keys"] = keys;
        return j;
    }
    case Value::Type::Object: {
        // A map form comes back with --records and for the record classes it knows; it is tagged
        // in turn, so dates inside a record print as tagged dates. Otherwise the type's name
        // stands in for the content.
        if (auto form = kovractl::recordMapForm(v))
            return tagged(*form);
        Json j = kind("record");
        j["type"] = utf8(v.typeName());
        return j;
    }
    }
    return nullptr;
}

// ---------------------------------------------------------------- engine commands

int engineCommand(const QString &home, const QStringList &args)
{
    const QString command = args.value(0);
    // Counts the command itself: put BOX KEY JSON makes 4. An unknown command gets 2 and is turned
    // away by name in the next check, before the engine is given the home folder.
    const int needed = command == "put" ? 4 : (command == "get" || command == "delete") ? 3 : 2;
    if (args.size() != needed || !QStringList{"put", "get", "delete", "keys", "compact"}.contains(command))
        return usage();
    KovraImpl &engine = Kovra::instance();
    engine.init(home);
    // Comes before openBox(), since a box that holds records needs their adapters to be read.
    kovractl::registerRecordAdapters(engine);
    auto box = engine.openBox(args[1]);
    if (command == "put") {
        box.put(parseKey(args[2]), Value::fromJsonText(args[3].toStdString()));
    } else if (command == "get") {
        const Key key = parseKey(args[2]);
        // Tells a missing key from a stored null: the null prints as null and exits with 0, the
        // missing key exits with 1.
        if (!box.containsKey(key)) {
            std::cerr << "No entry under key " << utf8(key.toText()) << ".\n";
            box.close();
            return 1;
        }
        std::cout << tagged(box.get(key)).dump() << "\n";
    } else if (command == "delete") {
        box.deleteKey(parseKey(args[2]));
    } else if (command == "keys") {
        for (const Key &k : box.keys())
            std::cout << keyJson(k).dump() << "\n";
    } else {
        box.compact();
    }
    box.close();
    return 0;
}

// ---------------------------------------------------------------- file commands

// What dump and verify show of a file: its frames as the engine's load walks them, decoded without an
// engine: an unknown record type is shown raw instead of failing, since this tool knows none of the
// application's record types.
class Scan final : public FrameReporter {
public:
    Scan() { kovractl::registerRecordAdapters(_registry); }

    // The state after replaying the file in order: a later frame replaces its key's value and a
    // deletion removes the key. Writing a, writing b and deleting a leaves frames at 3, deletions
    // at 1 and b alone in here.
    std::map<Key, Json, KeyLess> live;
    qint64 frames = 0;
    qint64 deletions = 0;
    FrameEnd end = FrameEnd::Clean;
    std::optional<qint64> damagedAt;
    // Set by a key or value that fails to decode, but not by an unknown record type, which verify
    // lets pass.
    bool undecodable = false;

    void frame(const FrameBytes &frame) override
    {
        if (_stopped)
            return;
        BinaryReaderImpl reader(frame.body, frame.bodySize, _registry);
        std::optional<Key> key;
        try {
            key = reader.readKey();
        } catch (const std::exception &e) {
            // Nothing after a frame whose key cannot be read is shown.
            std::cerr << "frame at offset " << frame.offset << ": " << e.what() << "\n";
            undecodable = true;
            _stopped = true;
            return;
        }
        ++frames;
        if (reader.availableBytes() == 0) {
            ++deletions;
            live.erase(*key);
            return;
        }
        // Noted before read(), which may have moved on by the time it throws; the tag and the raw
        // bytes below start here.
        const std::size_t valueAt = reader.usedBytes();
        try {
            live[*key] = tagged(reader.read());
        } catch (const std::exception &e) {
            const int tag = frame.body[valueAt];
            // Both signs are needed: a high tag alone could also belong to a known record whose
            // content is broken, and that has to count as undecodable.
            const bool unknownRecord =
                tag >= 32 && QString::fromUtf8(e.what()).startsWith("Cannot read, unknown typeId");
            if (!unknownRecord) {
                std::cerr << "frame at offset " << frame.offset << ": " << e.what() << "\n";
                undecodable = true;
            }
            // The entry stays in the listing under its key, with its raw bytes from the tag to the
            // end of the frame.
            Json j = kind(unknownRecord ? "record" : "undecodable");
            j["typeId"] = tag;
            j["base64"] =
                QByteArray(reinterpret_cast<const char *>(frame.body + valueAt), qsizetype(frame.bodySize - valueAt))
                    .toBase64()
                    .toStdString();
            live[*key] = j;
        }
    }

    // Damage with intact frames after it: the first one found is what verify names.
    void damaged(FrameEnd how, qint64 offset, qint64) override
    {
        // After an unreadable key nothing more is recorded, so the summary describes the file up
        // to that frame.
        if (_stopped || damagedAt)
            return;
        end = how;
        damagedAt = offset;
    }

    void ended(FrameEnd how, qint64 offset) override
    {
        // A clean end changes nothing, and a broken tail does not replace damage found earlier in
        // the file.
        if (_stopped || how == FrameEnd::Clean || damagedAt)
            return;
        end = how;
        damagedAt = offset;
    }

private:
    TypeRegistryImpl _registry;
    bool _stopped = false;
};

// Both commands print the summary line. dump first lists the live entries in key order, not file
// order, and exits with 0 even for a damaged file, while verify names the damage and exits with 1.
int fileCommand(const QString &command, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::cerr << "Cannot read " << utf8(path) << ": " << utf8(f.errorString()) << "\n";
        return 2;
    }
    const QByteArray bytes = f.readAll();
    Scan scan;
    readFrames(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()), scan);
    if (command == "dump")
        for (const auto &[key, value] : scan.live)
            std::cout << Json{{"key", keyJson(key)}, {"value", value}}.dump() << "\n";
    Json summary{{"frames", scan.frames},
                 {"live", qint64(scan.live.size())},
                 {"deletions", scan.deletions},
                 {"damagedAt", scan.damagedAt ? Json(*scan.damagedAt) : Json(nullptr)}};
    std::cout << summary.dump() << "\n";
    if (command == "verify" && scan.damagedAt)
        std::cerr << "frame at offset " << *scan.damagedAt << ": " << toText(scan.end) << "\n";
    if (command == "verify" && (scan.damagedAt || scan.undecodable))
        return 1;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Comes first because the checks below go by position and count: "--records dump FILE" has to
    // shrink to two arguments before dump is recognised, wherever the flag stood.
    args = kovractl::takeRecordsFlag(args);
    try {
        if (kovractl::isBackupCommand(args))
            return kovractl::backupCommand(args);
        if (args.size() >= 2 && args[0] == "--home")
            return engineCommand(args[1], args.mid(2));
        if (args.size() == 2 && (args[0] == "dump" || args[0] == "verify"))
            return fileCommand(args[0], args[1]);
        return usage();
    } catch (const std::exception &e) {
        // Errors thrown by the engine, the JSON parser or the backup commands end here as one line
        // and exit code 2.
        std::cerr << "kovractl: " << e.what() << "\n";
        return 2;
    }
}
