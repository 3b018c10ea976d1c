/*
 * Keeps the open boxes in a map under their lower-cased names and leads each box from its file to
 * that map and out again. Opening runs in three steps that share one Opening: the first locks the
 * backend and reserves the name, the second reads and only stores an error, the third registers
 * the box or closes it and rethrows. The maps and sets have no lock, so everything that changes
 * them belongs on one thread; readOpening writes only to its Opening.
 */
#include "kovra/box/kovra_impl.h"

#include "kovra/backend/storage_backend.h"
#include "kovra/util/errors.h"
#include "kovra/util/log.h"

#include <csignal>

namespace kovra {

KovraImpl::KovraImpl()
{
    // Past the file size limit a write must fail with an error the engine can undo, not end the process.
    struct sigaction current {};
    // A handler the application installed itself stays in place; only the default action, which
    // ends the process, is replaced.
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
}

KovraImpl::~KovraImpl()
{
    // The loop runs over a copy, because unregisterBox erases from _boxes and would invalidate the
    // iterator if a closing box called it.
    auto boxes = _boxes;
    for (auto &[name, box] : boxes) {
        try {
            box->close();
        } catch (const std::exception &) {
        }
        // Runs even when close threw: callers may still share the box, which was given a pointer
        // to this engine.
        box->detachEngine();
    }
}

KovraImpl &KovraImpl::instance()
{
    static KovraImpl engine;
    return engine;
}

void KovraImpl::init(const QString &path)
{
    _home = path;
    _manager = std::make_unique<BackendManager>();
}

BackendManager &KovraImpl::manager()
{
    // Boxes can be opened without init; the folder is then the given path or an empty string.
    if (!_manager)
        _manager = std::make_unique<BackendManager>();
    return *_manager;
}

std::shared_ptr<KovraImpl::Opening> KovraImpl::beginOpenImpl(const QString &name, const QString &path,
                                                             const BoxValueType &type)
{
    auto opening = std::make_shared<Opening>();
    opening->name = name.toLower();
    const QString &lname = opening->name;
    if (_boxes.count(lname)) {
        // Throws when the open box has another value type.
        opening->box = boxImpl(lname, type);
        opening->alreadyOpen = true;
        return opening;
    }
    // The only ways to meet a box being opened are from inside its own opening (an adapter opening
    // boxes while it reads) and while another caller's reading runs elsewhere.
    if (_opening.count(lname))
        throw KovraError(QStringLiteral("The box \"%1\" is being opened.").arg(lname));
    const QString folder = !path.isEmpty() ? path : _home.value_or(QString());
    auto backend = manager().open(lname, folder);
    backend->lock(); // another process holding the box is told here, before any reading is handed off
    opening->box = std::make_shared<BoxImpl>(this, lname, std::move(backend), type);
    if (_valuesInFile.count(lname))
        opening->box->leaveValuesInFile();
    // The name is reserved only after the steps that can throw, so a failed lock leaves it free
    // for another try.
    _opening.insert(lname);
    return opening;
}

void KovraImpl::readOpening(Opening &opening) const noexcept
{
    if (opening.alreadyOpen || opening.error)
        return;
    // The reading may run on another thread, so whatever it throws is kept for finishOpenImpl to
    // rethrow there.
    try {
        opening.box->initialize(*this);
    } catch (...) {
        opening.error = std::current_exception();
    }
}

std::shared_ptr<BoxImpl> KovraImpl::finishOpenImpl(Opening &opening, const BoxValueType &type)
{
    if (opening.alreadyOpen)
        return opening.box;
    if (opening.finished)
        throw KovraError(QStringLiteral("The opening of box \"%1\" has already ended.").arg(opening.name));
    // Set before anything below can throw, so a later abandonOpening does nothing and a second
    // finish is refused.
    opening.finished = true;
    const QString &lname = opening.name;
    _opening.erase(lname);
    // An opening begun for one type and finished for another fails like a reading error, and its
    // box is closed.
    if (!opening.error && opening.box->valueType().type != type.type)
        opening.error = std::make_exception_ptr(KovraError(
            QStringLiteral("The box \"%1\" is being opened as Box<%2>.").arg(lname, opening.box->valueType().name)));
    if (opening.error) {
        try {
            opening.box->close(); // we hold its lock, so its lock file goes too
        } catch (const std::exception &) {
            // The reading's error is the one to report.
        }
        std::rethrow_exception(opening.error);
    }
    // Registered before the listener runs, so the listener finds the box open and its exception
    // cannot undo the opening.
    _boxes[lname] = opening.box;
    if (_recoveryListener) {
        if (const std::optional<RecoveryReport> report = opening.box->recovery()) {
            try {
                _recoveryListener(*report);
            } catch (const std::exception &e) {
                qCWarning(lcKovra).noquote() << "The recovery of" << lname << "could not be told:" << e.what();
            }
        }
    }
    return opening.box;
}

void KovraImpl::abandonOpening(Opening &opening) noexcept
{
    if (opening.alreadyOpen || opening.finished)
        return;
    opening.finished = true;
    _opening.erase(opening.name);
    try {
        opening.box->close();
    } catch (const std::exception &) {
        // Closing a box nobody holds cannot be reported to anyone.
    }
}

std::shared_ptr<BoxImpl> KovraImpl::openBoxImpl(const QString &name, const QString &path, const BoxValueType &type)
{
    const std::shared_ptr<Opening> opening = beginOpenImpl(name, path, type);
    readOpening(*opening);
    return finishOpenImpl(*opening, type);
}

std::shared_ptr<BoxImpl> KovraImpl::boxImpl(const QString &name, const BoxValueType &type) const
{
    const QString lname = name.toLower();
    auto it = _boxes.find(lname);
    if (it == _boxes.end())
        throw KovraError(QStringLiteral("Box not found. Did you forget to call Kovra.openBox()?"));
    if (it->second->valueType().type != type.type)
        throw KovraError(QStringLiteral("The box \"%1\" is already open and of type Box<%2>.")
                             .arg(lname, it->second->valueType().name));
    return it->second;
}

void KovraImpl::leaveValuesInFile(const QString &name)
{
    // Read only by beginOpenImpl; the name stays in the set for all later openings.
    _valuesInFile.insert(name.toLower());
}

bool KovraImpl::isBoxOpen(const QString &name) const
{
    return _boxes.count(name.toLower()) != 0;
}

void KovraImpl::deleteBoxFromDisk(const QString &name)
{
    const QString lname = name.toLower();
    auto it = _boxes.find(lname);
    if (it != _boxes.end()) {
        // This copy keeps the box alive should its deletion unregister it.
        auto box = it->second;
        box->deleteFromDisk();
        return;
    }
    // A box that is not open is sought in the home folder only, not in a path it was once opened
    // from.
    manager().deleteBox(lname, _home.value_or(QString()));
}

std::shared_ptr<BoxBaseImpl> KovraImpl::getBoxWithoutCheckInternal(const QString &name) const
{
    auto it = _boxes.find(name.toLower());
    return it == _boxes.end() ? nullptr : it->second;
}

void KovraImpl::unregisterBox(const QString &name)
{
    const QString lname = name.toLower();
    _boxes.erase(lname);
    _opening.erase(lname);
}

} // namespace kovra
