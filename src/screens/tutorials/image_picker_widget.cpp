/*
 * Lets the user pick one picture, copies it into the image folder, checks that the copy decodes
 * and then shows and reports it. A choice runs from pickImage() through onPicked() and check() to
 * accept(); removeImage() goes the other way. Both ends set _selectedImagePath first and then call
 * rebuildBox(), which derives the box and the remove button from it. While _checking is set,
 * further choices are ignored.
 */
#include "screens/tutorials/image_picker_widget.h"

#include "screens/tutorials/tutorial_image_view.h"
#include "screens/tutorials/tutorial_messages.h"
#include "services/tutorials/image_service.h"
#include "utils/async_steps.h"
#include "utils/work_pool.h"
#include "widgets/file_picker.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace orlumo {

ImagePickerWidget::ImagePickerWidget(std::function<void(std::optional<QString>)> onImageSelected, QWidget *parent)
    : QWidget(parent), _onImageSelected(std::move(onImageSelected))
{
    setObjectName(QStringLiteral("imagePicker"));
    setLayoutDirection(Qt::RightToLeft); // Arabic only, whatever the language
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto *heading = new TextLabel(QStringLiteral("إضافة صورة (اختياري):"), this);
    styleText(heading, 1.0, true);
    v->addWidget(heading);
    _box = new QFrame(this);
    _box->setObjectName(QStringLiteral("imagePickerBox"));
    _box->setFixedHeight(200);
    _box->setStyleSheet(
        QStringLiteral("QFrame#imagePickerBox { border: 1px solid palette(mid); border-radius: 12px; }"));
    _boxLayout = new QVBoxLayout(_box);
    // One pixel on each side keeps the preview from covering the box's border.
    _boxLayout->setContentsMargins(1, 1, 1, 1);
    v->addWidget(_box);
    auto *row = new QHBoxLayout;
    auto *choose = new QPushButton(QStringLiteral("اختيار صورة"), this);
    choose->setObjectName(QStringLiteral("chooseImage"));
    choose->setCursor(Qt::PointingHandCursor);
    connect(choose, &QPushButton::clicked, this, &ImagePickerWidget::pickImage);
    row->addWidget(choose);
    _remove = new QPushButton(QStringLiteral("إزالة الصورة"), this);
    _remove->setObjectName(QStringLiteral("removeImage"));
    _remove->setCursor(Qt::PointingHandCursor);
    _remove->setStyleSheet(QStringLiteral("QPushButton { color: #F44336; }"));
    connect(_remove, &QPushButton::clicked, this, &ImagePickerWidget::removeImage);
    row->addWidget(_remove);
    row->addStretch(1);
    v->addLayout(row);
    // Comes last because it uses both _boxLayout and _remove.
    rebuildBox();
}

void ImagePickerWidget::pickImage()
{
    // The answer may come after the chooser is gone, and the guarded pointer then turns it into
    // nothing.
    QPointer<ImagePickerWidget> self(this);
    FilePicker::instance().pickImage(this, [self](QStringList files) {
        if (self)
            self->onPicked(files);
    });
}

// Only the first file counts. An empty list or path changes nothing, so an earlier choice stays. A
// file that arrives during a check is dropped, as two checks at once would both end in accept().
void ImagePickerWidget::onPicked(const QStringList &files)
{
    if (files.isEmpty() || files.front().isEmpty() || _checking)
        return;
    startDetached(check(QPointer<ImagePickerWidget>(this), files.front()), QStringLiteral("tutorial picture"));
}

// Static, with a guarded pointer and its own copy of the path, because the widget may be deleted
// while the decoding is awaited. Up to that await self is used without a test: the caller passes a
// living widget, and a QCoro task runs at once until it first suspends. Each way out with the
// widget still alive must clear _checking, or onPicked() would refuse every later file.
QCoro::Task<> ImagePickerWidget::check(QPointer<ImagePickerWidget> self, QString path)
{
    self->_checking = true;
    // The copying happens here on the calling thread; only the decoding goes to the work pool.
    const ImageService::Picked picked = ImageService::storePickedImage(path);
    if (picked.result == ImageService::PickResult::tooLarge) {
        self->_checking = false;
        // "5MB" isolated, so the closing parenthesis stays at the end of the Arabic sentence.
        showTutorialError(self, QChar(0x200F) + QStringLiteral("حجم الصورة كبير جداً (الحد الأقصى \u20665MB\u2069)"));
        co_return;
    }
    if (picked.result == ImageService::PickResult::failed) {
        self->_checking = false;
        showTutorialError(self, QStringLiteral("خطأ في اختيار الصورة: ") + picked.error);
        co_return;
    }
    // The copy is what is kept and sent, so the copy is what must decode as a picture.
    const QString stored = ImageService::getAbsoluteImagePath(picked.location);
    QFuture<bool> decoding = QtConcurrent::run(&workPool(), &ImageService::decodesAsImage, stored);
    const bool image = co_await decoding;
    // Removing the copy comes before the test of self, so that a file which is no picture does not
    // stay in the folder when the chooser has gone in the meantime.
    if (!image)
        QFile::remove(stored);
    if (!self)
        co_return;
    self->_checking = false;
    if (!image) {
        showTutorialError(self, QStringLiteral("الملف المختار ليس صورة يمكن عرضها"));
        co_return;
    }
    self->accept(picked.location);
}

// The selection, the box and the message are all done before the owner is told, and nothing
// touches this widget after the callback. Keep the callback last: it may bring about the widget's
// end. A new location replaces the old one, whose file is not deleted here.
void ImagePickerWidget::accept(const QString &location)
{
    _selectedImagePath = location;
    rebuildBox();
    QWidget *messageAnchor = window();
    showTutorialSuccess(messageAnchor, QStringLiteral("تم اختيار الصورة بنجاح"), 4000);
    // The owner may close the dialog holding this chooser at once.
    if (_onImageSelected)
        _onImageSelected(location);
}

// Also the handler of the preview's own close button. Only the choice is forgotten and the owner
// told with an empty value; the copy on disk is not touched here.
void ImagePickerWidget::removeImage()
{
    _selectedImagePath.reset();
    rebuildBox();
    if (_onImageSelected)
        _onImageSelected(std::nullopt);
    showTutorialWarning(this, QStringLiteral("تم إزالة الصورة"));
}

void ImagePickerWidget::rebuildBox()
{
    // The old content is hidden now and deleted later, because this can run inside the click of
    // the close button, which is a child of the preview. Deleting the preview at once would
    // destroy the button while it is still sending its signal.
    while (QLayoutItem *item = _boxLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // There is something to remove only while a picture is chosen.
    _remove->setVisible(_selectedImagePath.has_value());
    if (_selectedImagePath) {
        auto *preview = new TutorialImageView(*_selectedImagePath, TutorialImageView::Fit::cover, 196, _box);
        preview->setObjectName(QStringLiteral("imagePreview"));
        preview->setMissingText(QStringLiteral("خطأ في تحميل الصورة"));
        _boxLayout->addWidget(preview);
        // A child of the preview, so it goes away with it. It is in no layout and placed by
        // move(), which right-to-left layout does not mirror: it sits at the top left.
        auto *close = new QToolButton(preview);
        close->setObjectName(QStringLiteral("previewClose"));
        close->setText(QStringLiteral("✕"));
        close->setStyleSheet(
            QStringLiteral("QToolButton { background: rgba(0,0,0,140); color: white; border-radius: 12px;"
                           " min-width: 24px; min-height: 24px; }"));
        close->move(8, 8);
        connect(close, &QToolButton::clicked, this, &ImagePickerWidget::removeImage);
        return;
    }
    // With nothing chosen, the stretches above and below keep the icon and the two texts in the
    // middle of the box.
    auto *placeholder = new QWidget(_box);
    auto *p = new QVBoxLayout(placeholder);
    p->addStretch(1);
    auto *icon = new TextLabel(QStringLiteral("🖼"), placeholder);
    styleText(icon, 2.0);
    icon->setAlignment(Qt::AlignCenter);
    p->addWidget(icon);
    auto *text = new TextLabel(QStringLiteral("اضغط لإضافة صورة توضيحية"), placeholder);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    p->addWidget(text);
    // Read right to left with the Latin names kept in their order, as the rest of the chooser.
    auto *hint = new TextLabel(
        QChar(0x200F) + QStringLiteral("\u2066PNG, JPG, JPEG\u2069 (الحد الأقصى \u20665MB\u2069)"), placeholder);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    styleText(hint, 0.85);
    p->addWidget(hint);
    p->addStretch(1);
    _boxLayout->addWidget(placeholder);
}

} // namespace orlumo
