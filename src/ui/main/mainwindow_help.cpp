// The main window's "&Help" commands: the help window, the web pages and the about box.

#include "ui/main/decorations.h"
#include "ui/main/helpwindow.h"
#include "ui/main/mainwindow.h"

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
    // TODO(browser): OpenURL with the configured browser, or "You have not
    // configured a web browser. Use the Setup|Options menu choice to configure one."
    Q_UNUSED(url);
}

void TMailMainForm::Ostrikwebsite1Click()
{
    // TODO(browser): the home page address is a setting.
    openUrl(QString());
}

void TMailMainForm::FrequentlyAskeQuestionsFAQ1Click()
{
    // TODO(browser): the FAQ page address is a setting.
    openUrl(QString());
}
