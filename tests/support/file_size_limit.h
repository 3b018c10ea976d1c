#pragma once

#include <QtGlobal>

#include <sys/resource.h>

namespace orlumo::test {

// Files may not grow past bytes while it lives: writes beyond fail as on a full disk (the engine ignores
// SIGXFSZ, so they fail with an error instead of ending the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_old);
        struct rlimit tight = _old;
        tight.rlim_cur = rlim_t(bytes);
        ::setrlimit(RLIMIT_FSIZE, &tight);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &_old); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit _old {};
};

} // namespace orlumo::test
