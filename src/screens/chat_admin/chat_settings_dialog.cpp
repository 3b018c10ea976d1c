/*
 * Lays out three switches and two sliders with live labels, all at fixed starting values, in a
 * dialog that only displays them. Moving either slider runs updateLabels(), which rewrites both
 * labels; the switches are connected to nothing. The values live in the widgets alone and are gone
 * with the dialog.
 */
#include "screens/chat_admin/chat_settings_dialog.h"

#include "utils/app_theme.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// The length slider counts in hundreds of characters; its range, starting value and label all
// depend on this factor.
constexpr int kLengthStep = 100;

// Adds the box, ticked, and a smaller grey explanation below it to the given layout, so the order
// of the calls is the order on screen. Only the box is returned; the parent owns both widgets.
QCheckBox *toggle(const QString &title, const QString &line, const QString &name, QWidget *parent, QVBoxLayout *into)
{
    auto *box = new QCheckBox(title, parent);
    box->setObjectName(name);
    box->setChecked(true);
    into->addWidget(box);
    auto *second = new TextLabel(line, parent);
    second->setWordWrap(true);
    styleText(second, 0.85);
    setTextColor(second, AppTheme::active().secondaryText);
    into->addWidget(second);
    return box;
}

} // namespace

ChatSettingsDialog::ChatSettingsDialog(QWidget *anyWidgetInWindow)
    : DialogOverlay(anyWidgetInWindow, QStringLiteral("إعدادات الدردشة العامة"))
{
    setObjectName(QStringLiteral("chatSettingsDialog"));
    panel()->setLayoutDirection(Qt::RightToLeft);
    QVBoxLayout *v = body();
    _private = toggle(QStringLiteral("تفعيل الدردشة الخاصة"), QStringLiteral("السماح للمستخدمين بإرسال رسائل خاصة"),
                      QStringLiteral("chatSettingsPrivate"), panel(), v);
    _files = toggle(QStringLiteral("مشاركة الملفات"), QStringLiteral("السماح برفع وإرسال الملفات"),
                    QStringLiteral("chatSettingsFiles"), panel(), v);
    _voice = toggle(QStringLiteral("الرسائل الصوتية"), QStringLiteral("السماح بإرسال رسائل صوتية"),
                    QStringLiteral("chatSettingsVoice"), panel(), v);
    auto *rule = new QFrame(panel());
    rule->setFrameShape(QFrame::HLine);
    v->addWidget(rule);
    _lengthLabel = new TextLabel(panel());
    v->addWidget(_lengthLabel);
    _length = new QSlider(Qt::Horizontal, panel());
    _length->setObjectName(QStringLiteral("chatSettingsLength"));
    // In steps of 100 this spans 100 to 5000 characters, and the starting value 1000 / 100 = 10
    // shows as 1000.
    _length->setRange(1, 50);
    _length->setValue(1000 / kLengthStep);
    v->addWidget(_length);
    _perMinuteLabel = new TextLabel(panel());
    v->addWidget(_perMinuteLabel);
    _perMinute = new QSlider(Qt::Horizontal, panel());
    _perMinute->setObjectName(QStringLiteral("chatSettingsPerMinute"));
    // Counts messages directly, with no step factor, unlike the length slider.
    _perMinute->setRange(1, 20);
    _perMinute->setValue(5);
    v->addWidget(_perMinute);
    // Both connections wait until all sliders and labels exist. Made earlier, setValue() on the
    // length slider would run updateLabels() while _perMinuteLabel is still null. The starting
    // values therefore emit nothing that reaches the labels, and the direct call below writes them
    // the first time.
    connect(_length, &QSlider::valueChanged, this, &ChatSettingsDialog::updateLabels);
    connect(_perMinute, &QSlider::valueChanged, this, &ChatSettingsDialog::updateLabels);
    updateLabels();

    // Nothing here reaches the server: say so rather than claim a save.
    auto *notice =
        new TextLabel(QStringLiteral("هذه الإعدادات للعرض فقط: لا يحفظها الخادم بعد، ولا يُرسل منها شيء."), panel());
    notice->setObjectName(QStringLiteral("chatSettingsNotice"));
    notice->setWordWrap(true);
    setTextColor(notice, QColor(0xE6, 0x51, 0x00));
    v->addWidget(notice);

    QPushButton *close = addButton(QStringLiteral("إغلاق"), QStringLiteral("chatSettingsClose"));
    connect(close, &QPushButton::clicked, this, &ModalOverlay::close);
}

// Reads both sliders whichever one moved: a length slider at 12 gives 1200 characters, while the
// other value is shown as it is.
void ChatSettingsDialog::updateLabels()
{
    _lengthLabel->setText(QStringLiteral("الحد الأقصى للرسالة: %1 حرف").arg(_length->value() * kLengthStep));
    _perMinuteLabel->setText(QStringLiteral("الحد الأقصى للرسائل: %1 رسائل/دقيقة").arg(_perMinute->value()));
}

} // namespace orlumo
