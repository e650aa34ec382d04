#include "ui/mime/webbrowser.h"

#include "core/mime/mimemanager.h"
#include "ui/main/waitcursor.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

namespace WebBrowser {

namespace {

    std::function<void(const QString &)> &mailtoHandler()
    {
        static std::function<void(const QString &)> handler;
        return handler;
    }

    void tell(QWidget *parent, WaitCursor &cursor, const QString &text)
    {
        cursor.restore();
        QMessageBox::warning(parent, QStringLiteral("Mavrel"), text);
    }

} // namespace

bool isWebAddress(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp" || scheme == u"mailto";
}

QString serviceName(const QString &browser)
{
    QString name = QFileInfo(browser).fileName();
    // Only a real ".exe" comes off: "/usr/bin/firefox" is "firefox", not "fire".
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

bool isExplorer(const QString &browser)
{
    const QString service = serviceName(browser).toUpper();
    return !service.isEmpty() && QStringLiteral("IEXPLORE").contains(service);
}

void setMailtoHandler(std::function<void(const QString &url)> handler)
{
    mailtoHandler() = std::move(handler);
}

bool ShowWebPage(QWidget *parent, const QString &browser, const QString &url, Source source)
{
    // The hourglass for the time it takes to hand the address on; off while a box shows.
    WaitCursor cursor;
    const QString address = url.trimmed();
    if (!isWebAddress(address)) {
        tell(parent, cursor,
            QStringLiteral("\"%1\" is not a web address (http, https or ftp) or a mail "
                           "address (mailto), so it is not opened.")
                .arg(address));
        return false;
    }
    if (address.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive) && mailtoHandler()) {
        cursor.restore();
        mailtoHandler()(address);
        return true;
    }

    if (browser.trimmed().isEmpty()) {
        // No browser of the user's own: the desktop's one, and the failure message only when
        // the desktop has none either.
        if (QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode)))
            return true;
        tell(parent, cursor,
            QStringLiteral("You have not configured a web browser. Use the Setup|Options menu "
                           "choice to configure one."));
        return false;
    }

    // Both ways of the old desktop (automation of Internet Explorer, a request to a running
    // browser) are one here: the browser is started with the address as its one argument and
    // hands it to its running instance itself. They differ only in what a failure says.
    QString error;
    if (TMimeManager::startProgram(browser, address, &error))
        return true;
    if (isExplorer(browser)) {
        if (source == Source::HelpPage)
            tell(parent, cursor, error);
        return false;
    }
    tell(parent, cursor, QStringLiteral("Error opening browser. You browser\nmay not support DDE"));
    return false;
}

} // namespace WebBrowser
