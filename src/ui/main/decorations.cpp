/*
 * Supplies the program's icon, version and build date, and the small decorative widgets: a label
 * with a shadow, a clock, a splash window that accepts itself after a delay, and the about box.
 * The splash and the about box show the same version and date and share drawLetter for their
 * picture. The clock and the splash run on QTimer, so they need a running event loop.
 */
#include "ui/main/decorations.h"

#include "ui/main/statusicons.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#ifndef MAVREL_VERSION
// Used when the build does not define the macro, so that the file still compiles.
#define MAVREL_VERSION "0"
#endif

QIcon ProgramIcon()
{
    // Comes before the loop because the ":/" paths name files in the Qt resources.
    InitProgramResources();
    QIcon icon;
    for (int size : { 16, 32, 48, 64 })
        icon.addFile(QStringLiteral(":/icons/app/mavrel-%1.png").arg(size), QSize(size, size));
    return icon;
}

QString ProgramVersion()
{
    return QStringLiteral(MAVREL_VERSION);
}

QString ProgramBuildDate()
{
    // __DATE__ is "Mmm dd yyyy", with a space before a one-digit day.
    const QString text = QString::fromLatin1(__DATE__).simplified();
    // The C locale is used because __DATE__ has English month names whatever the user's language.
    // simplified() has already reduced a double space, as in "Mar  5", to the single one the
    // format expects. If parsing fails, the raw text is returned.
    const QDate date = QLocale::c().toDate(text, QStringLiteral("MMM d yyyy"));
    return date.isValid() ? date.toString(Qt::ISODate) : text;
}

TShadowLabel::TShadowLabel(const QString &text, QWidget *parent) : QLabel(text, parent) { }

QSize TShadowLabel::sizeHint() const
{
    // The qualifier is needed because the local variable text hides the member function of that
    // name.
    const QSize text = fontMetrics().size(Qt::TextSingleLine, QLabel::text());
    return text + QSize(4, 4);
}

void TShadowLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The text area gives up 3 pixels at the right and bottom, so the shadow, shifted by 3, stays
    // inside the label: in 100 by 30 the text gets 97 by 27. The 4 pixels added in sizeHint make
    // room for this.
    const QRect area = contentsRect().adjusted(0, 0, -3, -3);
    painter.setPen(QColor(0, 0, 0, 90));
    // The shadow is drawn first so that the text lies on top of it.
    painter.drawText(area.translated(3, 3), alignment(), text());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, alignment(), text());
}

TClockPanel::TClockPanel(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("PanelClock1"));
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // Measured on a full time text plus a margin, so the panel has room for the time from the
    // start.
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")) + 12);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &TClockPanel::tick);
    timer->start(1000);
    // Shows the time at once; the timer's first call comes only after a second.
    tick();
}

// Reads the system clock each time instead of counting seconds, so late timer calls add up to no
// error.
void TClockPanel::tick()
{
    setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

namespace {

// The picture of the splash and the about box: a letter with a stamp.
void drawLetter(QPainter &painter, const QRectF &box)
{
    // Pen, brush and render hints are restored at the end, so the caller's painter comes back
    // unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x5a, 0x4a, 0x1a);
    painter.setPen(QPen(ink, box.width() / 40.0));
    painter.setBrush(QColor(0xfd, 0xf6, 0xd8));
    painter.drawRoundedRect(box, box.width() / 30.0, box.width() / 30.0);
    QPainterPath flap;
    flap.moveTo(box.topLeft());
    flap.lineTo(box.center().x(), box.top() + box.height() * 0.58);
    flap.lineTo(box.topRight());
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(flap);
    // All measures derive from the box, so the picture scales. For the splash's width of 120, s is
    // 26.4 and the stamp stands 0.25 s, or 6.6, from both the right and the top edge.
    const qreal s = box.width() * 0.22;
    const QRectF stamp(box.right() - s * 1.25, box.top() + s * 0.25, s, s * 1.15);
    painter.setPen(QPen(QColor(0x6e, 0x1f, 0x17), box.width() / 80.0));
    painter.setBrush(QColor(0xc0, 0x39, 0x2b));
    painter.drawRect(stamp);
    painter.restore();
}

} // namespace

TSplashForm::TSplashForm(int milliseconds, QWidget *parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    setFixedSize(380, 210);
    auto *layout = new QVBoxLayout(this);
    // The left margin of 170 keeps the labels clear of the letter, which paintEvent draws from x
    // 28 to 148.
    layout->setContentsMargins(170, 30, 20, 20);
    auto *name = new TShadowLabel(QStringLiteral("Mavrel"), this);
    QFont big = name->font();
    big.setPointSize(28);
    big.setBold(true);
    name->setFont(big);
    name->setStyleSheet(QStringLiteral("color: #1d3559;"));
    layout->addWidget(name);
    auto *line = new QLabel(tr("E-mail for your desktop"), this);
    layout->addWidget(line);
    layout->addStretch();
    auto *built
        = new QLabel(tr("Version %1, built %2").arg(ProgramVersion(), ProgramBuildDate()), this);
    built->setObjectName(QStringLiteral("BuildDate"));
    layout->addWidget(built);

    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(milliseconds);
    connect(timer, &QTimer::timeout, this, &QDialog::accept);
    // The delay counts from construction, not from the moment the window is shown.
    timer->start();
}

// Uses the parent's screen if there is a parent. On an available area of 1920 by 1040 at the
// origin, a 380 by 210 window goes to 959 - 189 = 770 and 519 - 104 = 415.
void CentreOnScreen(QWidget *window)
{
    const QWidget *parent = window->parentWidget();
    const QScreen *screen = parent ? parent->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void TSplashForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreOnScreen(this);
}

void TSplashForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(0xe8, 0xee, 0xf5));
    background.setColorAt(1, QColor(0xb8, 0xc8, 0xdc));
    painter.fillRect(rect(), background);
    painter.setPen(QColor(0x33, 0x41, 0x4a));
    // One pixel less in each direction, since drawRect's outline would otherwise fall outside the
    // right and bottom edges.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    drawLetter(painter, QRectF(28, 50, 120, 84));
}

namespace {

// Shows the letter inside a layout. Its box of 80 by 56 has the same proportions as the splash's
// 120 by 84.
class LetterPicture : public QWidget
{
public:
    explicit LetterPicture(QWidget *parent) : QWidget(parent) { setFixedSize(90, 70); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        drawLetter(painter, QRectF(5, 8, 80, 56));
    }
};

} // namespace

TAboutDialog::TAboutDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(tr("About Mavrel"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new LetterPicture(this));
    auto *name = new TShadowLabel(QStringLiteral("Mavrel"), this);
    QFont big = name->font();
    big.setPointSize(22);
    big.setBold(true);
    name->setFont(big);
    name->setStyleSheet(QStringLiteral("color: #1d3559;"));
    top->addWidget(name, 1);
    layout->addLayout(top);
    auto *text = new QLabel(
        tr("An e-mail client for one user: POP3 mail from up to six accounts, "
           "sorted by filters into local mailboxes.\n\n"
           "Version %1, built %2 with Qt %3.")
            .arg(ProgramVersion(), ProgramBuildDate(), QString::fromLatin1(qVersion())),
        this);
    text->setObjectName(QStringLiteral("AboutText"));
    text->setWordWrap(true);
    // A wrapped label gets its height from its width: with a fixed width the
    // layout can size the box to the whole text.
    text->setFixedWidth(330);
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // The box takes the size its layout asks for and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
