/*
 * Builds a dialog for the exit, mail check and filter options and moves their values to and from a
 * TSettings. OK and Cancel only end the dialog: the controls are filled by loadControls() and the
 * settings change only in storeControls(), so an owner that skips it after Cancel leaves them as
 * they were.
 */
#include "ui/setup/advoptionsform.h"

#include "core/settings/settings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TAdvOptionsForm::TAdvOptionsForm(QWidget *parent)
    : TSetupDialog(parent, QStringLiteral("Advanced Options"), 0)
{
    setObjectName(QStringLiteral("AdvOptionsForm"));

    auto *exitGroup = new QGroupBox(QStringLiteral("Program Exit"), this);
    auto *exitLayout = new QVBoxLayout(exitGroup);
    auto *wasteLabel = new QLabel(
        QStringLiteral("Amount of waste in KiloBytes before compressing mailboxes:"), exitGroup);
    exitLayout->addWidget(wasteLabel);
    WasteEdt = new QSpinBox(exitGroup);
    WasteEdt->setObjectName(QStringLiteral("WasteEdt"));
    // The arrows move in steps of 5, but any whole number from 25 to 200 can be typed.
    // loadControls() repeats these limits, so change both together.
    WasteEdt->setRange(25, 200);
    WasteEdt->setSingleStep(5);
    wasteLabel->setBuddy(WasteEdt);
    exitLayout->addWidget(WasteEdt, 0, Qt::AlignLeft);
    SaveOpenWindows = new QCheckBox(QStringLiteral("Save open windows on exit"), exitGroup);
    SaveOpenWindows->setObjectName(QStringLiteral("SaveOpenWindows"));
    exitLayout->addWidget(SaveOpenWindows);
    contentLayout()->addWidget(exitGroup);

    auto *advanced = new QGroupBox(QStringLiteral("Advanced:"), this);
    auto *advancedLayout = new QVBoxLayout(advanced);
    // The names of the three boxes do not tell their use: in order they stand for UseFilters,
    // CheckWhenSending and UseKillFile. The captions here must stay in step with loadControls()
    // and storeControls().
    CheckBox1 = new QCheckBox(QStringLiteral("Filter incoming message on receipt"), advanced);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("Check for new mail when sending messages"), advanced);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox3
        = new QCheckBox(QStringLiteral("Use the kill file when retrieving messages"), advanced);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    advancedLayout->addWidget(CheckBox1);
    advancedLayout->addWidget(CheckBox2);
    advancedLayout->addWidget(CheckBox3);
    contentLayout()->addWidget(advanced);
    // The stretch takes up spare height, which keeps the groups at the top and the buttons at the
    // bottom.
    contentLayout()->addStretch();

    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { showHelp(helpTopic()); });
    contentLayout()->addWidget(buttons);

    centreOnScreen();
}

void TAdvOptionsForm::loadControls(const TSettings &settings)
{
    // A stored value outside the range is shown as the nearest limit: 10 becomes 25 and 500
    // becomes 200. storeControls() then saves that limit, even if the user changed nothing.
    WasteEdt->setValue(qBound(25, settings.Waste, 200));
    SaveOpenWindows->setChecked(settings.SaveOpenWindows);
    CheckBox1->setChecked(settings.UseFilters);
    CheckBox2->setChecked(settings.CheckWhenSending);
    CheckBox3->setChecked(settings.UseKillFile);
}

// Writes these five fields and leaves the rest of settings alone, so it can be given the full
// current settings.
void TAdvOptionsForm::storeControls(TSettings &settings) const
{
    settings.Waste = WasteEdt->value();
    settings.SaveOpenWindows = SaveOpenWindows->isChecked();
    settings.UseFilters = CheckBox1->isChecked();
    settings.CheckWhenSending = CheckBox2->isChecked();
    settings.UseKillFile = CheckBox3->isChecked();
}
