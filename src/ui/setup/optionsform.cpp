/*
 * Builds the options dialog in code, moves its values between the controls and a TSettings, and
 * decides when OK may close it. The constructor lays out three group boxes and a button row and
 * wires the buttons. loadControls fills the controls before the dialog is shown, and storeControls
 * reads them back after it was accepted, so Cancel leaves the settings as they were. Between the
 * two, OKBtnClick checks or rewrites the minutes field, and storeControls relies on that. The
 * Browse buttons change only the text of their edit field, which reaches the settings with
 * everything else.
 */
#include "ui/setup/optionsform.h"

#include "core/settings/settings.h"
#include "ui/mime/programchooser.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The 12 goes to the base class as this dialog's help topic; helpTopic() returns it.
TOptionsForm::TOptionsForm(QWidget *parent)
    : TSetupDialog(parent, QStringLiteral("Mavrel Options"), 12)
{
    setObjectName(QStringLiteral("OptionsForm"));

    auto *getting = new QGroupBox(QStringLiteral("Getting Mail"), this);
    auto *gettingLayout = new QVBoxLayout(getting);
    AutoCheckStart = addCheck(gettingLayout, QStringLiteral("AutoCheckStart"),
        QStringLiteral("Check for new mail on program startup"),
        QStringLiteral("| Check the host for new mail each time the program starts"));
    // The check box, the number field and the word "minutes." share a row so that they read as one
    // sentence. The row has no parent widget until addLayout hands it to gettingLayout.
    auto *everyRow = new QHBoxLayout;
    AutoCheckMail = addCheck(everyRow, QStringLiteral("AutoCheckMail"),
        QStringLiteral("Check for new mail every"),
        QStringLiteral("| Check the server for new mail at a preset interval"));
    MinutesEdt = new QLineEdit(getting);
    MinutesEdt->setObjectName(QStringLiteral("MinutesEdt"));
    MinutesEdt->setMaximumWidth(60);
    setHint(MinutesEdt, QStringLiteral("| Enter the time interval in minutes between mail checks"));
    everyRow->addWidget(MinutesEdt);
    everyRow->addWidget(new QLabel(QStringLiteral("minutes."), getting));
    everyRow->addStretch();
    gettingLayout->addLayout(everyRow);
    AutoAddAddress = addCheck(gettingLayout, QStringLiteral("AutoAddAddress"),
        QStringLiteral("Automatically add address from mail received to address book."),
        QStringLiteral(
            "|Automatically add the e-mail addresses from incoming message to the address book"));
    DeleteFromHost = addCheck(gettingLayout, QStringLiteral("DeleteFromHost"),
        QStringLiteral("Delete retrieved messages from host."),
        QStringLiteral("| Delete messages from the server after receiving them on your computer"));
    contentLayout()->addWidget(getting);

    auto *sending = new QGroupBox(QStringLiteral("Sending Mail"), this);
    auto *sendingLayout = new QVBoxLayout(sending);
    SaveSent = addCheck(sendingLayout, QStringLiteral("SaveSent"),
        QStringLiteral("Save sent messages in Out mailbox."),
        QStringLiteral("| Save a copy of all sent messages in the out mailbox"));
    contentLayout()->addWidget(sending);

    auto *general = new QGroupBox(QStringLiteral("General"), this);
    auto *generalLayout = new QGridLayout(general);
    FullHeaders = new QCheckBox(QStringLiteral("Show full headers in messages."), general);
    FullHeaders->setObjectName(QStringLiteral("FullHeaders"));
    setHint(
        FullHeaders, QStringLiteral("| Display the full message header when viewing a message"));
    // Spans all three columns, so that the long caption does not stretch the first one, which
    // holds only the labels of the rows below.
    generalLayout->addWidget(FullHeaders, 0, 0, 1, 3);
    generalLayout->addWidget(new QLabel(QStringLiteral("Web browser:"), general), 1, 0);
    BrowserEdt = new QLineEdit(general);
    BrowserEdt->setObjectName(QStringLiteral("BrowserEdt"));
    BrowserEdt->setMinimumWidth(260);
    setHint(BrowserEdt, QStringLiteral("| Selected web browser"));
    generalLayout->addWidget(BrowserEdt, 1, 1);
    BrowseBtn = new QPushButton(QStringLiteral("Browse"), general);
    BrowseBtn->setObjectName(QStringLiteral("BrowseBtn"));
    // Push buttons in a QDialog are auto-default unless told otherwise: with the focus on it,
    // Browse would take over as the default button and Enter would press it instead of OK.
    BrowseBtn->setAutoDefault(false);
    setHint(BrowseBtn, QStringLiteral("| Browse your computer to select your web browser"));
    generalLayout->addWidget(BrowseBtn, 1, 2);
    generalLayout->addWidget(new QLabel(QStringLiteral("Sound recorder:"), general), 2, 0);
    SoundEdit = new QLineEdit(general);
    SoundEdit->setObjectName(QStringLiteral("SoundEdit"));
    generalLayout->addWidget(SoundEdit, 2, 1);
    SoundBrn = new QPushButton(QStringLiteral("Browse"), general);
    SoundBrn->setObjectName(QStringLiteral("SoundBrn"));
    SoundBrn->setAutoDefault(false);
    generalLayout->addWidget(SoundBrn, 2, 2);
    contentLayout()->addWidget(general);
    connect(BrowseBtn, &QPushButton::clicked, this, &TOptionsForm::BrowseBtnClick);
    connect(SoundBrn, &QPushButton::clicked, this, &TOptionsForm::SoundBrnClick);

    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &TOptionsForm::OKBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Passes the topic explicitly, so the Help button opens the dialog's own page, whereas the
    // help key calls showHelp() without one and lets the focused control choose.
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { showHelp(helpTopic()); });
    contentLayout()->addWidget(buttons);

    // The window follows the layout's size hint and cannot be resized by hand. Centring comes last
    // because it needs the size with all the controls in place.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    centreOnScreen();
}

// The box starts as a child of the dialog; the layout moves it to its group box. For everyRow that
// happens only when the row itself is added to gettingLayout. The object name is set from `name`,
// so it can be found with findChild.
QCheckBox *TOptionsForm::addCheck(
    QLayout *layout, const QString &name, const QString &caption, const QString &hint)
{
    auto *box = new QCheckBox(caption, this);
    box->setObjectName(name);
    setHint(box, hint);
    layout->addWidget(box);
    return box;
}

void TOptionsForm::loadControls(const TSettings &settings)
{
    AutoCheckStart->setChecked(settings.AutoCheckStart);
    AutoCheckMail->setChecked(settings.AutoCheckMail);
    MinutesEdt->setText(QString::number(settings.AutoCheckMinutes));
    AutoAddAddress->setChecked(settings.AutoAddAddress);
    DeleteFromHost->setChecked(settings.DeleteFromHost);
    SaveSent->setChecked(settings.SaveSent);
    FullHeaders->setChecked(settings.FullHeaders);
    BrowserEdt->setText(settings.Browser);
    SoundEdit->setText(settings.Recorder);
}

// Expects a dialog closed through OKBtnClick, which has made sure that the minutes are a whole
// number of 0 or more. IsWholeNumber writes only on success, so any other text would leave
// AutoCheckMinutes at its previous value.
void TOptionsForm::storeControls(TSettings &settings) const
{
    settings.AutoCheckStart = AutoCheckStart->isChecked();
    settings.AutoCheckMail = AutoCheckMail->isChecked();
    IsWholeNumber(MinutesEdt->text(), &settings.AutoCheckMinutes);
    settings.AutoAddAddress = AutoAddAddress->isChecked();
    settings.DeleteFromHost = DeleteFromHost->isChecked();
    settings.SaveSent = SaveSent->isChecked();
    settings.FullHeaders = FullHeaders->isChecked();
    settings.Browser = BrowserEdt->text();
    settings.Recorder = SoundEdit->text();
}

// With the periodic check on, the minutes must parse and must not be negative: " 15 " is accepted
// as 15, while an empty field, "1.5" and "-3" bring up the message.
void TOptionsForm::OKBtnClick()
{
    if (!AutoCheckMail->isChecked()) {
        // Switching the periodic check off stores 0 minutes.
        MinutesEdt->setText(QStringLiteral("0"));
        accept();
        return;
    }
    int minutes = 0;
    if (IsWholeNumber(MinutesEdt->text(), &minutes) && minutes >= 0) {
        accept();
        return;
    }
    ShowSetupMessage(this, QStringLiteral("You must specify the number of minutes."));
    // Neither accept() nor reject() has run, so the dialog stays open with the cursor in the field
    // to correct.
    MinutesEdt->setFocus(Qt::OtherFocusReason);
}

void TOptionsForm::BrowseBtnClick()
{
    const QString chosen
        = ChooseProgramFile(this, QStringLiteral("Web Browser"), BrowserEdt->text());
    // An empty result means the choice was cancelled, and the old text stays. A chosen path is
    // only text in the field until OK stores it.
    if (!chosen.isEmpty())
        BrowserEdt->setText(chosen);
}

void TOptionsForm::SoundBrnClick()
{
    const QString chosen
        = ChooseProgramFile(this, QStringLiteral("Sound recorder"), SoundEdit->text());
    if (!chosen.isEmpty())
        SoundEdit->setText(chosen);
}

QString ChooseProgramFile(QWidget *parent, const QString &title, const QString &current)
{
    return ChooseProgram(parent, title, current);
}
