#pragma once

// The help window: the program's own help pages, with a contents list, a keyword index and one page
// per help topic.

#include <QList>
#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;

// One help page of the program's resources.
struct HelpPage
{
    QUrl url; // qrc:/help/...
    QString title;
    int topic = 0; // 0 for the contents and "How to use Help" pages
    QStringList keywords;
};

class THelpWindow : public QWidget
{
    Q_OBJECT

public:
    explicit THelpWindow(QWidget *parent = nullptr);

    void showContents();
    // The Index tab, its search field holding `keyword` (empty: the whole index).
    void showIndex(const QString &keyword);
    // The page of a help topic number; an unknown number shows the contents.
    void showTopic(int topic);
    void showHelpOnHelp();

    QUrl currentPage() const;
    QString currentTab() const; // "Contents" or "Index"
    QTextBrowser *browser() const { return m_browser; }

    // Every page, read once from the resources; the topic pages in topic order.
    static const QList<HelpPage> &pages();
    // The topic pages in topic order, then the pages without a topic; pages of one topic keep
    // the order they had.
    static QList<HelpPage> inTopicOrder(QList<HelpPage> pages);
    static QUrl topicUrl(int topic);
    // Where a new help window of `size` opens: centred on `owner` (the main window; the
    // primary screen without one), moved into the owner's screen where it would stick out.
    static QRect openingPlace(QSize size, const QWidget *owner);

private:
    void filterIndex(const QString &text);
    void openIndexEntry();

    QTabWidget *m_tabs = nullptr;
    QListWidget *m_contents = nullptr;
    QLineEdit *m_search = nullptr;
    QListWidget *m_index = nullptr;
    QTextBrowser *m_browser = nullptr;
};

// Shows help topic `topic` for `window` (a dialog's Help button, F1). The main window hands its
// own to the dialogs it opens; without one, Help does nothing.
using HelpHandler = std::function<void(QWidget *window, int topic)>;

// The help system of the program: one help window, made when first needed.
// While a modal dialog is open the window belongs to that dialog, so that it
// can be used beside it.
void HelpContents();
void HelpKeywordSearch(const QString &keyword);
void HelpOnHelp();
void HelpTopic(int topic);
// Closes the help window (at close-down).
void CloseHelp();
// The help window when one is open, else nullptr.
THelpWindow *HelpWindow();

// F1 opens the topic set here on the focused widget or the nearest parent
// (dynamic property "helpContext"), else topic 1. The main window installs
// the F1 key on the application.
void SetHelpContext(QWidget *widget, int topic);
int HelpContextOf(const QWidget *widget);
