// The main window's MIME type table, the MIME type editor command and the browser hand-over.

#include "ui/app/mainwindow.h"

struct TMailMainForm::MimePart
{
    // The browser conversation (NS) goes here.
};

void TMailMainForm::SharedDeleter::operator()(TMimeManager *p) const
{
    // TODO(mime): delete p (needs the TMimeManager header).
    Q_UNUSED(p);
}

void TMailMainForm::SharedDeleter::operator()(MimePart *p) const
{
    delete p;
}

void TMailMainForm::mimeCreate()
{
    m_mimePart.reset(new MimePart);
}

void TMailMainForm::mimeStartup()
{
    // TODO(mime): the table from ProgramFolder::filePath("mime.def").
}

void TMailMainForm::mimeRelease()
{
    // TODO(mime): release the table, which writes it back to "mime.def".
    m_mimeManager.reset();
}

void TMailMainForm::MIMESetup1Click()
{
    // TODO(mime): the MIME type editor, modal.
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
