/*
 * Reads the HTML help pages from the program's resources and shows them in one window, with a
 * contents list and a keyword index beside a browser. HelpTopic(), HelpContents() and the similar
 * free functions get that window from helpWindow(), which makes it or moves it to its present
 * owner, and then choose the page. The constructor fills both lists from pages() and stores each
 * page's address in its item, from where a click or Enter hands it to the browser. A widget's
 * "helpContext" number leads to a page through the number in the page's file name.
 */
#include "ui/main/helpwindow.h"

#include "ui/main/statusicons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace {

HelpPage readPage(const QString &fileName)
{
    HelpPage page;
    page.url = QUrl(QStringLiteral("qrc:/help/") + fileName);
    QFile file(QStringLiteral(":/help/") + fileName);
    // A page that cannot be read keeps its address but has no title, no keywords and topic 0.
    if (!file.open(QIODevice::ReadOnly))
        return page;
    const QString html = QString::fromUtf8(file.readAll());
    static const QRegularExpression titleRe(
        QStringLiteral("<title>(.*?)</title>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression keywordsRe(
        QStringLiteral("<meta\\s+name=\"keywords\"\\s+content=\"([^\"]*)\""));
    page.title = titleRe.match(html).captured(1).trimmed();
    for (const QString &word : keywordsRe.match(html).captured(1).split(u';', Qt::SkipEmptyParts))
        page.keywords.append(word.trimmed());
    // "topic-12.html" gives topic 12; a name of another form leaves the topic at 0.
    static const QRegularExpression topicRe(QStringLiteral("^topic-(\\d+)\\.html$"));
    const auto topic = topicRe.match(fileName);
    if (topic.hasMatch())
        page.topic = topic.captured(1).toInt();
    return page;
}

// Becomes null by itself when the window is destroyed, also when its owner takes it along, so the
// next request makes a new one.
QPointer<THelpWindow> theWindow;

THelpWindow *helpWindow()
{
    // A modal dialog blocks every window but its own children.
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // The class is compared by name, so renaming the main window's class means changing
            // this string too.
            if (w->inherits("TMailMainForm")) {
                owner = w;
                break;
            }
        }
    }
    // The owner changes when a modal dialog opens or ends. Reparenting hides a window and can lose
    // its place, so the geometry is put back here and show() below brings it up again.
    if (theWindow && theWindow->parentWidget() != owner) {
        const QRect place = theWindow->geometry();
        theWindow->setParent(owner, Qt::Window);
        theWindow->setGeometry(place);
    }
    if (!theWindow) {
        theWindow = new THelpWindow(owner);
        theWindow->setGeometry(THelpWindow::openingPlace(theWindow->size(), owner));
    }
    theWindow->show();
    theWindow->raise();
    theWindow->activateWindow();
    return theWindow;
}

} // namespace

const QList<HelpPage> &THelpWindow::pages()
{
    // Built at the first call and not changed afterwards, so pointers to its elements stay valid;
    // the constructor relies on that.
    static const QList<HelpPage> all = [] {
        InitProgramResources();
        QList<HelpPage> list;
        const QStringList files
            = QDir(QStringLiteral(":/help")).entryList({ QStringLiteral("*.html") });
        for (const QString &file : files)
            list.append(readPage(file));
        return inTopicOrder(std::move(list));
    }();
    return all;
}

QList<HelpPage> THelpWindow::inTopicOrder(QList<HelpPage> pages)
{
    // Topic 0 counts as the largest number and sorts last: topics 0, 3, 1 become 1, 3, 0.
    std::stable_sort(pages.begin(), pages.end(), [](const HelpPage &a, const HelpPage &b) {
        return (a.topic == 0 ? INT_MAX : a.topic) < (b.topic == 0 ? INT_MAX : b.topic);
    });
    return pages;
}

QUrl THelpWindow::topicUrl(int topic)
{
    for (const HelpPage &page : pages()) {
        // Topic 0 is refused because it marks pages without a topic and would match the first of
        // them. The empty address returned instead makes showTopic() fall back to the contents.
        if (page.topic == topic && topic != 0)
            return page.url;
    }
    return {};
}

THelpWindow::THelpWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(tr("Mavrel Help"));
    resize(720, 480);

    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    auto *contentsBtn = new QPushButton(tr("&Contents"), this);
    auto *backBtn = new QPushButton(tr("&Back"), this);
    auto *closeBtn = new QPushButton(tr("Close"), this);
    buttons->addWidget(contentsBtn);
    buttons->addWidget(backBtn);
    buttons->addStretch();
    buttons->addWidget(closeBtn);
    layout->addLayout(buttons);

    auto *splitter = new QSplitter(this);
    m_tabs = new QTabWidget(splitter);
    m_contents = new QListWidget(m_tabs);
    m_tabs->addTab(m_contents, tr("Contents"));
    auto *indexPage = new QWidget(m_tabs);
    auto *indexLayout = new QVBoxLayout(indexPage);
    m_search = new QLineEdit(indexPage);
    m_search->setPlaceholderText(tr("Type the first letters of a word"));
    m_index = new QListWidget(indexPage);
    indexLayout->addWidget(m_search);
    indexLayout->addWidget(m_index);
    m_tabs->addTab(indexPage, tr("Index"));
    m_browser = new QTextBrowser(splitter);
    m_browser->setOpenLinks(true);
    splitter->addWidget(m_tabs);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ 220, 500 });
    layout->addWidget(splitter, 1);

    // The map sorts its keys, which puts the index in alphabetical order. Keys are lower case, so
    // "Print" and "print" share an entry, and filterIndex() can compare with a lower-case prefix.
    QMap<QString, QList<const HelpPage *>> byKeyword;
    for (const HelpPage &page : pages()) {
        // Pages without a topic stay out of the contents list, except the one on using Help.
        if (page.topic != 0 || page.url.fileName() == u"helphelp.html") {
            auto *item = new QListWidgetItem(page.title, m_contents);
            item->setData(Qt::UserRole, page.url);
        }
        for (const QString &word : page.keywords)
            byKeyword[word.toLower()].append(&page);
    }
    for (auto it = byKeyword.cbegin(); it != byKeyword.cend(); ++it) {
        for (const HelpPage *page : it.value()) {
            // A word found on several pages gets one row for each, told apart by title: "print
            // (Printing)" and "print (Setup)".
            const QString word = it.value().size() > 1
                ? QStringLiteral("%1 (%2)").arg(it.key(), page->title)
                : it.key();
            auto *item = new QListWidgetItem(word, m_index);
            item->setData(Qt::UserRole, page->url);
        }
    }

    connect(contentsBtn, &QPushButton::clicked, this, &THelpWindow::showContents);
    connect(backBtn, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_browser, &QTextBrowser::backwardAvailable, backBtn, &QPushButton::setEnabled);
    // Closing only hides the window. The object lives on with its page history until CloseHelp()
    // or its owner deletes it.
    connect(closeBtn, &QPushButton::clicked, this, &QWidget::close);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(m_contents, &QListWidget::itemActivated, this,
        [this](QListWidgetItem *item) { m_browser->setSource(item->data(Qt::UserRole).toUrl()); });
    connect(m_contents, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { m_browser->setSource(item->data(Qt::UserRole).toUrl()); });
    connect(m_search, &QLineEdit::textChanged, this, &THelpWindow::filterIndex);
    connect(m_search, &QLineEdit::returnPressed, this, &THelpWindow::openIndexEntry);
    connect(m_index, &QListWidget::itemActivated, this, &THelpWindow::openIndexEntry);
    // There is nothing to go back to yet; later the browser's backwardAvailable signal sets the
    // button.
    backBtn->setEnabled(false);
    showContents();
}

QRect THelpWindow::openingPlace(QSize size, const QWidget *owner)
{
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // The size is cut to the screen first, because std::clamp below needs a lower limit that does
    // not exceed the upper one.
    QRect place(QPoint(0, 0), area.isEmpty() ? size : size.boundedTo(area.size()));
    place.moveCenter(owner ? owner->geometry().center() : area.center());
    if (area.isEmpty())
        return place;
    // A main window near a screen edge would push part of the help off it.
    place.moveLeft(std::clamp(place.left(), area.left(), area.right() - place.width() + 1));
    // bottom() is the last row inside the area, hence the + 1: with rows 0 to 1079 and a height of
    // 480 the lowest top is 600, so a top of 700 becomes 600.
    place.moveTop(std::clamp(place.top(), area.top(), area.bottom() - place.height() + 1));
    return place;
}

void THelpWindow::showContents()
{
    m_tabs->setCurrentIndex(0);
    m_browser->setSource(QUrl(QStringLiteral("qrc:/help/contents.html")));
}

void THelpWindow::showIndex(const QString &keyword)
{
    m_tabs->setCurrentIndex(1);
    m_search->setText(keyword);
    // setText() signals only a changed text, so asking for the same keyword again would not select
    // its row without this call.
    filterIndex(keyword);
    m_search->setFocus();
}

void THelpWindow::showTopic(int topic)
{
    const QUrl url = topicUrl(topic);
    if (url.isEmpty()) {
        showContents();
        return;
    }
    m_browser->setSource(url);
}

void THelpWindow::showHelpOnHelp()
{
    m_browser->setSource(QUrl(QStringLiteral("qrc:/help/helphelp.html")));
}

QUrl THelpWindow::currentPage() const
{
    return m_browser->source();
}

QString THelpWindow::currentTab() const
{
    return m_tabs->tabText(m_tabs->currentIndex());
}

void THelpWindow::filterIndex(const QString &text)
{
    // Like a keyword search: select the first entry that begins with the text.
    const QString prefix = text.trimmed().toLower();
    // No rows are hidden, only the selection moves. An empty prefix matches the first row and so
    // shows the index from its top.
    for (int row = 0; row < m_index->count(); ++row) {
        if (m_index->item(row)->text().startsWith(prefix)) {
            m_index->setCurrentRow(row);
            m_index->scrollToItem(m_index->item(row), QAbstractItemView::PositionAtTop);
            return;
        }
    }
    // With no match nothing stays selected, so Enter in the search field opens no page left over
    // from an earlier search.
    m_index->setCurrentRow(-1);
}

void THelpWindow::openIndexEntry()
{
    if (QListWidgetItem *item = m_index->currentItem())
        m_browser->setSource(item->data(Qt::UserRole).toUrl());
}

void HelpContents()
{
    helpWindow()->showContents();
}

void HelpKeywordSearch(const QString &keyword)
{
    helpWindow()->showIndex(keyword);
}

void HelpOnHelp()
{
    helpWindow()->showHelpOnHelp();
}

void HelpTopic(int topic)
{
    helpWindow()->showTopic(topic);
}

void CloseHelp()
{
    // Deleting the window clears the pointer, so a second call does nothing; the main window calls
    // this at close-down and again when destroyed.
    if (theWindow) {
        theWindow->close();
        delete theWindow.data();
    }
}

THelpWindow *HelpWindow()
{
    return theWindow;
}

void SetHelpContext(QWidget *widget, int topic)
{
    widget->setProperty("helpContext", topic);
}

int HelpContextOf(const QWidget *widget)
{
    // The nearest positive number wins: a field without one inside a group set to 7 gives 7. The
    // walk goes on past a dialog to the window that owns it.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant topic = w->property("helpContext");
        if (topic.isValid() && topic.toInt() > 0)
            return topic.toInt();
    }
    return 1;
}
