// The main window's "&Help" commands: the help window, the web pages and the about box.

#include "core/session/mailsession.h"
#include "core/settings/settingsstore.h"
#include "ui/main/decorations.h"
#include "ui/main/helpwindow.h"
#include "ui/main/mainwindow.h"
#include "ui/mime/webbrowser.h"

void TMailMainForm::Contents1Click()
{
    HelpContents();
}

void TMailMainForm::TopicSearch1Click()
{
    HelpKeywordSearch(QString());
}

void TMailMainForm::HowtouseHelp1Click()
{
    HelpOnHelp();
}

void TMailMainForm::About1Click()
{
    TAboutDialog about(this);
    about.exec();
}

void TMailMainForm::openUrl(const QString &url)
{
    WebBrowser::ShowWebPage(this, m_session.settings().Browser, url, WebBrowser::Source::HelpPage);
    update();
}

namespace {

// Placeholders until the product has pages of its own.
constexpr const char *HomePage = "https://mavrel.example.org/";
constexpr const char *FaqPage = "https://mavrel.example.org/faq.html";

} // namespace

// The two addresses are entries of the settings ("Options", "HomePage" and "FAQPage") that
// the program never writes, so that a packager or the user can point them elsewhere.
void TMailMainForm::Ostrikwebsite1Click()
{
    openUrl(m_session.settingsStore().readString(
        QStringLiteral("Options"), QStringLiteral("HomePage"), QString::fromLatin1(HomePage)));
}

void TMailMainForm::FrequentlyAskeQuestionsFAQ1Click()
{
    openUrl(m_session.settingsStore().readString(
        QStringLiteral("Options"), QStringLiteral("FAQPage"), QString::fromLatin1(FaqPage)));
}
