#pragma once
// The application's own background work (reading boxes, writing files, reports, imports) runs on this
// pool rather than Qt's global one: Qt's painting splits large fills over the global pool and waits for
// them, so a long task of ours there holds up the window. Its threads run at a lower priority than the
// window's, so the window is served first when the processors are busy.

class QThreadPool;

namespace orlumo {

QThreadPool &workPool();

} // namespace orlumo
