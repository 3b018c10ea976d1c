#pragma once

#include <QString>

namespace orlumo {

// A name that comes from others (a company, a worker, a document, a file), made ready to be shown:
// the explicit embeddings, overrides and isolates it carries are dropped, since they would turn its
// letters around ("\u202Efdp.exe" would show as "exe.pdf") or reorder the text after it, and what is
// left is isolated (its direction taken from its first strong letter), so that it cannot reorder the
// words around it either. Marks (LRM, RLM, ALM) stay: they order nothing beyond their neighbours.
QString shownName(const QString &name);

// The name without those characters and without the isolate around it: for an avatar's letter, a
// width measured, a comparison.
QString withoutDirectionControls(const QString &name);

} // namespace orlumo
