#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace orlumo {

// What a dashboard section is built with.
struct SectionArgs {
    int index = 0;
    QString key; // "home", "companies", ..., "tutorials_v2_<count>_<category>"
    // The due-date centre pushed as a page by a notification: with a back button and its title.
    bool showBack = false;
    // The tutorials section's starting category (nothing: all categories).
    std::optional<QString> initialCategory;
    // The home page's two ways to other sections.
    std::function<void(int index)> onNavigate;
    std::function<void(const QString &category)> onOpenTutorialsCategory;
};

// Builds the dashboard's section screens by index: 0 home, 1 companies, 2 tasks, 3 accounts,
// 4 due dates, 5 tutorials, 6 settings, 7 assistant, 8 chat rooms. An index without a builder
// gets a placeholder naming its section.
class SectionFactory {
public:
    using Builder = std::function<QWidget *(const SectionArgs &args)>;

    // nullptr returns the index to its placeholder.
    static void setBuilder(int index, Builder builder);
    static QWidget *create(const SectionArgs &args);
    static void reset();
};

// The sections' texts in the current language; an index outside 0..8 gives the application
// name, "home" and an empty name.
QString sectionTitle(int index);
QString sectionHelpKey(int index);
// The short name the narrow layout's toast shows (empty for 5 and 7).
QString sectionName(int index);
// The key a section is built with; the tutorials' key carries the open count and category.
QString sectionKey(int index, int tutorialsOpenCount = 0, const std::optional<QString> &tutorialsCategory = {});

} // namespace orlumo
