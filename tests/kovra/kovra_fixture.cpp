/*
 * Gives each test its own engine on a temporary folder, and reads, writes and lists the box files
 * there directly, past the engine.
 */
#include "kovra_fixture.h"

#include "kovra/registry/type_registry.h"

#include <QFileInfo>

namespace kovra::test {

std::vector<std::uint8_t> encodeBuiltIn(const Value &v)
{
    TypeRegistryImpl registry;
    BinaryWriterImpl w(registry);
    w.write(v);
    const QByteArrayView bytes = w.toBytes();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void KovraTest::SetUp()
{
    ASSERT_TRUE(_dir.isValid());
    _engine = std::make_unique<KovraImpl>();
    _engine->init(home());
    _engine->registerAdapter(std::make_shared<NoteAdapter>());
}

void KovraTest::TearDown()
{
    _engine.reset();
}

void KovraTest::restartEngine()
{
    // Dropped first because the assignment in SetUp would build the new engine while the old one
    // still lived. SetUp is virtual, so a derived fixture's set-up runs again too.
    _engine.reset();
    SetUp();
}

QByteArray KovraTest::readFile(const QString &path)
{
    QFile f(path);
    // A file that can't be opened reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void KovraTest::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList KovraTest::filesStartingWith(const QString &prefix) const
{
    return QDir(home()).entryList({prefix + u'*'}, QDir::Files, QDir::Name);
}

} // namespace kovra::test
