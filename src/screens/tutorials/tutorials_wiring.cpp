/*
 * Connects the tutorials feature to two hooks: the section factory gets a builder for section 5,
 * and the home feed gets the function that opens the editor page. Uninstalling clears both.
 */
#include "screens/tutorials/tutorials_wiring.h"

#include "screens/shell/section_factory.h"
#include "screens/tutorials/tutorial_editor_screen.h"
#include "screens/tutorials/tutorials_v2_screen.h"
#include "services/tutorials/tutorial_home_feed.h"
#include "widgets/page_push.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace orlumo {

namespace {

QCoro::Task<> openEditorPage(QWidget *from, std::shared_ptr<Tutorial> tutorial, QString presetCategory)
{
    if (!from)
        co_return;
    // A preset of spaces alone counts as none; any other is passed on untrimmed.
    auto *editor = new TutorialEditorScreen(
        TutorialScreenEnv::application(), std::move(tutorial),
        presetCategory.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(presetCategory));
    QPointer<TutorialEditorScreen> page(editor);
    pushPage(from, editor);
    // If the editor is already gone when pushPage returns, its destroyed signal is past and the
    // wait would never end.
    if (page)
        co_await qCoro(editor, &QObject::destroyed);
}

} // namespace

void installTutorialScreens()
{
    SectionFactory::setBuilder(
        5, [](const SectionArgs &args) -> QWidget * { return new TutorialsV2Screen(args.initialCategory); });
    TutorialHomeFeed::setEditorOpener(openEditorPage);
}

void uninstallTutorialScreens()
{
    SectionFactory::setBuilder(5, nullptr);
    TutorialHomeFeed::setEditorOpener(nullptr);
}

} // namespace orlumo
