#pragma once

// ShowWebPage: a link or a page of the Help menu opened in the user's web browser.

#include <QString>
#include <functional>

class QWidget;

namespace WebBrowser {

// Where the address comes from: a failure of the browser is told differently.
enum class Source
{
    Link, // clicked in a message's text
    HelpPage, // a page of the Help menu
};

// The schemes handed to a browser; any other address is refused with a message.
bool isWebAddress(const QString &url);

// The name the browser program is known by: its file name without ".exe"; empty for an
// empty path.
QString serviceName(const QString &browser);

// Whether browser names Internet Explorer: the service name, in capitals, stands within
// "IEXPLORE" (a name of fewer than five letters, such as "w3m", is never one).
bool isExplorer(const QString &browser);

// Opens url with the program browser (the Browser setting; empty for none): that program
// is started with the address as its one argument, or, when none is set, the desktop's
// web browser gets it (QDesktopServices::openUrl). Failures are told in one box on parent.
// Returns whether the address was handed on.
bool ShowWebPage(QWidget *parent, const QString &browser, const QString &url, Source source);

// A mailto: address goes to this handler when one is set (the compose window, once there
// is one); else it is handed on as any other address.
void setMailtoHandler(std::function<void(const QString &url)> handler);

} // namespace WebBrowser
