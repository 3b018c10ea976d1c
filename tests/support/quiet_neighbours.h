#pragma once
// Do-nothing stand-ins for the services that start-up installs (updates, backups, the queues, the
// periodic sync, notifications, due items, analytics), for tests that build screens which reach them
// without being about them. Installs on construction, empties the slots on destruction; a test that
// wants one of its own installs it afterwards.

#include <memory>

namespace orlumo::test {

class QuietNeighbours {
public:
    QuietNeighbours();
    ~QuietNeighbours();
    QuietNeighbours(const QuietNeighbours &) = delete;
    QuietNeighbours &operator=(const QuietNeighbours &) = delete;

private:
    struct Fakes;
    std::unique_ptr<Fakes> _fakes;
};

} // namespace orlumo::test
