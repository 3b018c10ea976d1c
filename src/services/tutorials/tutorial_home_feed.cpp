/*
 * Presents a TutorialService it owns through the interface the frame and home page use, turning
 * its records into plain summaries on the way out. Opening the editor goes through one
 * process-wide function, so setEditorOpener() has to run before openEditor() has any effect.
 */
#include "services/tutorials/tutorial_home_feed.h"

namespace orlumo {

namespace {

TutorialHomeFeed::EditorOpener &editorOpener()
{
    static TutorialHomeFeed::EditorOpener opener;
    return opener;
}

} // namespace

void TutorialHomeFeed::setEditorOpener(EditorOpener opener)
{
    editorOpener() = std::move(opener);
}

QCoro::Task<> TutorialHomeFeed::openEditor(QWidget *from, std::optional<TutorialSummary> tutorial,
                                           QString presetCategory)
{
    if (!editorOpener())
        co_return;
    std::shared_ptr<Tutorial> edited;
    if (tutorial) {
        for (const auto &t : _service->tutorials) {
            if (t->id == tutorial->id) {
                edited = t;
                break;
            }
        }
    }
    // This copy lives in the coroutine until the editor closes, so replacing the opener meanwhile
    // does not destroy the function that is running.
    EditorOpener open = editorOpener();
    co_await open(from, std::move(edited), std::move(presetCategory));
}

TutorialHomeFeed::TutorialHomeFeed(std::unique_ptr<TutorialService> service) : _service(std::move(service)) {}

std::unique_ptr<TutorialHomeFeed> TutorialHomeFeed::createDefault()
{
    auto feed = std::make_unique<TutorialHomeFeed>(std::make_unique<TutorialService>());
    // The installed pointer does not own the service; the feed does, and the service's destructor
    // releases the installation.
    TutorialService::setInstance(feed->_service.get());
    return feed;
}

TutorialHomeFeed::~TutorialHomeFeed() = default;

TutorialSummary TutorialHomeFeed::summaryOf(const Tutorial &t)
{
    TutorialSummary s;
    s.id = t.id;
    s.title = t.title;
    s.description = t.description;
    for (const auto &page : t.pages)
        s.pages << page->content;
    s.category = t.category;
    s.tags = t.tags;
    s.authorId = t.authorId;
    s.authorName = t.authorName;
    s.createdAt = t.createdAt.toQDateTime();
    s.updatedAt = t.updatedAt.toQDateTime();
    return s;
}

std::vector<TutorialSummary> TutorialHomeFeed::publishedTutorials() const
{
    std::vector<TutorialSummary> out;
    for (const auto &t : _service->publishedTutorials())
        out.push_back(summaryOf(*t));
    return out;
}

void TutorialHomeFeed::subscribe(QObject *context, std::function<void()> onChange)
{
    // With context as the receiver, Qt drops the connection when context is destroyed, so onChange
    // is not called after that.
    QObject::connect(_service.get(), &TutorialService::changed, context, std::move(onChange));
}

} // namespace orlumo
