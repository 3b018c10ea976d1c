#include "screens/shell/my_app.h"

#include "screens/shell/app_shell.h"
#include "services/app/language_service.h"
#include "services/app/theme_provider.h"
#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/clock_animation.h"
#include "utils/logging.h"
#include "utils/text.h"
#include "widgets/root_navigator.h"
#include "widgets/theme_binding.h"
#include "widgets/window_manager.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPainter>
#include <QTranslator>
#include <QVBoxLayout>

namespace orlumo {

// A picture of the window in its old look, laid over it and faded out, so a change of look
// eases in over 200 ms instead of flipping.
class ThemeFade final : public QWidget {
public:
    explicit ThemeFade(QWidget *window)
        : QWidget(window), _anim(new ClockAnimation(AppContext::current().clock(), this))
    {
        setObjectName(QStringLiteral("themeFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _anim->setDuration(MyApp::themeAnimationMs);
        _anim->setEasingCurve(QEasingCurve::Linear);
        connect(_anim, &ClockAnimation::valueChanged, this, [this] { update(); });
        connect(_anim, &ClockAnimation::finished, this, [this] {
            _before = QPixmap();
            hide();
        });
        hide();
    }

    void start(const QPixmap &before)
    {
        _before = before;
        setGeometry(parentWidget()->rect());
        show();
        raise();
        _anim->start(1, 0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(_anim->value());
        p.drawPixmap(0, 0, _before);
    }

private:
    ClockAnimation *_anim;
    QPixmap _before;
};

MyApp::MyApp(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    ThemeProvider *theme = ThemeProvider::instance();
    if (!theme) {
        _ownTheme = std::make_unique<ThemeProvider>(AppContext::current());
        theme = _ownTheme.get();
        ThemeProvider::setInstance(theme);
    }
    _appliedDark = theme->isDarkMode();
    applyAppTheme(AppTheme::of(_appliedDark));
    WindowManager::updateWindowTheme(_appliedDark);
    connect(theme, &ThemeProvider::changed, this, [this, theme] { applyLook(theme->isDarkMode()); });

    // Set, so that the pages' own least heights (the loading screen's among them) do not make the
    // window taller than a small screen at a large scale.
    setMinimumSize(minimumWindowSize);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    _shell = new AppShell;
    _navigator = new RootNavigator(_shell, this);
    col->addWidget(_navigator);
    navigatorKey().attach(_navigator);

    _fade = new ThemeFade(this);

    // The reading direction follows the application's, which the language service sets.
    followLanguage(this, [this] {
        setWindowTitle(_tr("أورلومو كيسترين", "Orlumo Kestrin"));
        loadToolkitTexts(currentLanguageCode());
    });
}

QSize MyApp::initialSize(const QSize &available)
{
    if (!available.isValid() || available.isEmpty())
        return QSize(1100, 720);
    return QSize(1100, 720).boundedTo(available).expandedTo(minimumWindowSize);
}

void MyApp::loadToolkitTexts(const QString &languageCode)
{
    // The toolkit's own controls (standard buttons, file dialogs, edit menus) speak the chosen
    // language too; without the system's translation files they stay in English.
    if (_toolkitTexts && _toolkitTexts->language().startsWith(languageCode))
        return;
    if (_toolkitTexts)
        QCoreApplication::removeTranslator(_toolkitTexts.get());
    _toolkitTexts = std::make_unique<QTranslator>();
    if (_toolkitTexts->load(QStringLiteral("qtbase_") + languageCode,
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(_toolkitTexts.get());
    else
        qCDebug(lcApp).noquote() << "no toolkit texts for" << languageCode;
}

void MyApp::applyLook(bool dark)
{
    WindowManager::updateWindowTheme(dark);
    if (dark == _appliedDark)
        return;
    const QPixmap before = isVisible() ? grab() : QPixmap();
    _appliedDark = dark;
    applyAppTheme(AppTheme::of(dark));
    if (!before.isNull())
        _fade->start(before);
}

QWidget *MyApp::themeFade() const
{
    return _fade;
}

MyApp::~MyApp()
{
    if (_toolkitTexts)
        QCoreApplication::removeTranslator(_toolkitTexts.get());
    if (_ownTheme && ThemeProvider::instance() == _ownTheme.get())
        ThemeProvider::setInstance(nullptr);
}

} // namespace orlumo
