#pragma once

#include "kovra/binary/binary_reader.h"
#include "kovra/binary/binary_writer.h"
#include "kovra/box/kovra_impl.h"
#include "kovra/object/kovra_object.h"
#include "kovra/registry/type_adapter.h"
#include "kovra/util/errors.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace kovra::test {

// A box record with one text field.
struct Note : KovraObject {
    QString text;
    explicit Note(QString t = {}) : text(std::move(t)) {}
};

class NoteAdapter : public ObjectAdapter<Note> {
public:
    int typeId() const override { return 0; }
    std::shared_ptr<Note> readObject(BinaryReader &r) override { return std::make_shared<Note>(r.readString()); }
    void writeObject(BinaryWriter &w, const Note &n) override { w.writeString(n.text); }
};

// The tagged bytes of v, written with the built-in kinds only.
std::vector<std::uint8_t> encodeBuiltIn(const Value &v);

// Collects the engine's diagnostic lines while alive.
using LogCapture = orlumo::test::LogCapture;

// A fresh engine on a temporary folder per test.
class KovraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    KovraImpl &engine() { return *_engine; }
    // Drops the engine (closing its boxes) and makes a new one on the same folder.
    void restartEngine();
    QString home() const { return _dir.path() + QStringLiteral("/boxes"); }
    QString file(const QString &name) const { return home() + u'/' + name; }
    static QByteArray readFile(const QString &path);
    static void writeFile(const QString &path, const QByteArray &bytes);
    static bool exists(const QString &path) { return QFile::exists(path); }
    static qint64 size(const QString &path) { return QFileInfo(path).size(); }
    // Files of the folder whose names start with prefix.
    QStringList filesStartingWith(const QString &prefix) const;

private:
    QTemporaryDir _dir;
    std::unique_ptr<KovraImpl> _engine;
};

// Runs f and checks that it throws E whose text contains part.
template <typename E = std::exception> void expectThrowContaining(const std::function<void()> &f, const QString &part)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected one containing: " << part.toStdString();
    } catch (const E &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(part)) << e.what();
    }
}

} // namespace kovra::test
