#include "kovra_fixture.h"

#include <QFileInfo>

namespace kovra::test {

LogCapture *LogCapture::_current = nullptr;

LogCapture::LogCapture() : _previous(qInstallMessageHandler(&LogCapture::handler))
{
    _current = this;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(_previous);
    _current = nullptr;
}

void LogCapture::handler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (_current)
        _current->_lines << message;
}

bool LogCapture::contains(const QString &text) const
{
    for (const QString &l : _lines)
        if (l.contains(text))
            return true;
    return false;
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
    _engine.reset();
    SetUp();
}

QByteArray KovraTest::readFile(const QString &path)
{
    QFile f(path);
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
