#pragma once
// The tutorial service as the frame and the home page reach it: its published tutorials as summaries,
// its categories and its changes.

#include "services/app/neighbours.h"
#include "services/tutorials/tutorial_service.h"

#include <memory>

namespace orlumo {

class TutorialHomeFeed final : public TutorialServiceInterface {
public:
    explicit TutorialHomeFeed(std::unique_ptr<TutorialService> service);
    // The application's one service, installed as TutorialService::instance() while this lives.
    static std::unique_ptr<TutorialHomeFeed> createDefault();
    ~TutorialHomeFeed() override;

    TutorialService &service() { return *_service; }

    bool initialized() const override { return _service->initialized; }
    QCoro::Task<> initialize() override { return _service->initialize(); }
    QCoro::Task<> refreshPublishedTutorials() override { return _service->refreshPublishedTutorials(); }
    QCoro::Task<> refreshMyTutorials() override { return _service->refreshMyTutorials(); }
    std::vector<TutorialSummary> publishedTutorials() const override;
    QStringList categories() const override { return _service->categories(); }
    void subscribe(QObject *context, std::function<void()> onChange) override;
    // The editor as the screens open it: over from's window, editing tutorial (null for a new one), in
    // presetCategory; completes when the page has closed.
    using EditorOpener =
        std::function<QCoro::Task<>(QWidget *from, std::shared_ptr<Tutorial> tutorial, QString presetCategory)>;
    static void setEditorOpener(EditorOpener opener);
    // The cached tutorial with the summary's id (the edited record, not a copy).
    QCoro::Task<> openEditor(QWidget *from, std::optional<TutorialSummary> tutorial, QString presetCategory) override;

    static TutorialSummary summaryOf(const Tutorial &t);

private:
    std::unique_ptr<TutorialService> _service;
};

} // namespace orlumo
