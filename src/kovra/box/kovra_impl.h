#pragma once

#include "kovra/box/box_impl.h"
#include "kovra/registry/type_registry.h"

#include <QString>

#include <exception>
#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kovra {

class BackendManager;

// The box storage engine: its home folder, the type registry and the open boxes.
// The application uses the one instance Kovra::instance(); tests make their own on temporary folders.
class KovraImpl : public TypeRegistryImpl {
public:
    KovraImpl();
    ~KovraImpl() override;

    static KovraImpl &instance();

    // Sets the home folder; boxes already open keep their folders.
    void init(const QString &path);
    std::optional<QString> homePath() const { return _home; }

    // Opens the box (lower-cased name) in path or the home folder, or returns it when it is already open,
    // whatever folder is asked for. Another process holding it gives a FileSystemError "lock failed".
    template <typename T = Value> Box<T> openBox(const QString &name, const QString &path = {})
    {
        return Box<T>(openBoxImpl(name, path, BoxValueType::of<T>()));
    }
    // The open box of that name, which must have been opened for T.
    template <typename T = Value> Box<T> box(const QString &name) const
    {
        return Box<T>(boxImpl(name, BoxValueType::of<T>()));
    }
    // Opening in steps, so that reading a large box can run on another thread: beginOpen (this thread)
    // takes the box's lock and marks it as being opened; readOpening (any one thread) reads and decodes
    // the file; finishOpen (this thread) makes the box open, or closes it and throws what the reading
    // threw. Nothing else touches the box in between, and every begun opening is finished.
    struct Opening {
        QString name;
        std::shared_ptr<BoxImpl> box;
        bool alreadyOpen = false; // then reading is nothing and finishing hands the open box out
        bool finished = false;
        std::exception_ptr error;
    };
    template <typename T = Value> std::shared_ptr<Opening> beginOpen(const QString &name, const QString &path = {})
    {
        return beginOpenImpl(name, path, BoxValueType::of<T>());
    }
    void readOpening(Opening &opening) const noexcept;
    template <typename T = Value> Box<T> finishOpen(Opening &opening)
    {
        return Box<T>(finishOpenImpl(opening, BoxValueType::of<T>()));
    }
    // Ends an opening whose owner goes before finishing it: the box is closed, its name free again.
    void abandonOpening(Opening &opening) noexcept;

    // The box of that name leaves every value in its file (BoxBaseImpl::leaveValuesInFile) from its next
    // opening on; a box open already keeps what it holds.
    void leaveValuesInFile(const QString &name);

    // Hears of every box whose opening found its file damaged, once the box is open, on the thread
    // that finished the opening. One listener; none by default.
    void setRecoveryListener(std::function<void(const RecoveryReport &)> listener)
    {
        _recoveryListener = std::move(listener);
    }

    bool isBoxOpen(const QString &name) const;
    void deleteBoxFromDisk(const QString &name);

    std::shared_ptr<BoxBaseImpl> getBoxWithoutCheckInternal(const QString &name) const;
    void unregisterBox(const QString &name);
    KovraImpl *engine() const override { return const_cast<KovraImpl *>(this); }

private:
    std::shared_ptr<Opening> beginOpenImpl(const QString &name, const QString &path, const BoxValueType &type);
    std::shared_ptr<BoxImpl> finishOpenImpl(Opening &opening, const BoxValueType &type);
    std::shared_ptr<BoxImpl> openBoxImpl(const QString &name, const QString &path, const BoxValueType &type);
    std::shared_ptr<BoxImpl> boxImpl(const QString &name, const BoxValueType &type) const;
    BackendManager &manager();

    std::map<QString, std::shared_ptr<BoxImpl>> _boxes;
    std::set<QString> _opening;
    std::set<QString> _valuesInFile; // names of boxes that leave their values in the file
    std::unique_ptr<BackendManager> _manager;
    std::optional<QString> _home;
    std::function<void(const RecoveryReport &)> _recoveryListener;
};

using Kovra = KovraImpl;

} // namespace kovra
