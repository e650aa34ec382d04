/*
 * Lays out a dialog for editing signature text, with a check box that says whether the signature
 * is used. The caller passes both in with setUseSignature and setLines before showing it, and
 * reads them back with useSignature and lines afterwards. Nothing here writes either value to
 * storage. The one file access is reading a text chosen through the open button, which goes by way
 * of loadFile and setLines and so replaces whatever the editor held.
 */
#include "ui/setup/signatureform.h"

#include "core/base/textlines.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

TSignatureForm::TSignatureForm(QWidget *parent)
    : TSetupDialog(parent, QStringLiteral("Message Signature"), 15)
{
    setObjectName(QStringLiteral("SignatureForm"));
    setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);

    auto *intro = new QLabel(QStringLiteral("Enter your signature below. To include your signature "
                                            "in all the e-mail messages you send, "
                                            "select \"Use signature\" by checking the checkbox "
                                            "below. Note: Internet etiquette suggests "
                                            "signatures of less than five lines."),
        this);
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignCenter);
    contentLayout()->addWidget(intro);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Without wrapping, a line on screen is exactly one line of the signature, so lines() returns
    // what the user sees.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setMinimumSize(420, 140);
    contentLayout()->addWidget(Memo1);

    auto *row = new QHBoxLayout;
    UseSignature = new QCheckBox(QStringLiteral("Use signature"), this);
    UseSignature->setObjectName(QStringLiteral("UseSignature"));
    row->addWidget(UseSignature);
    row->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Cancel does not put the former text or check mark back, so a caller must look at the
    // dialog's result before it reads them.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    row->addWidget(buttons);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    setHint(SpeedButton1, QStringLiteral("Load signature from a filie"));
    connect(SpeedButton1, &QToolButton::clicked, this, &TSignatureForm::SpeedButton1Click);
    row->addWidget(SpeedButton1);
    contentLayout()->addLayout(row);

    Memo1->setFocus();
    centreOnScreen();
}

void TSignatureForm::setUseSignature(bool use)
{
    UseSignature->setChecked(use);
}

bool TSignatureForm::useSignature() const
{
    return UseSignature->isChecked();
}

void TSignatureForm::setLines(const QStringList &lines)
{
    // The lines are joined without a final line end: "a" and "b" become "a\nb". An empty list
    // clears the editor.
    Memo1->setPlainText(lines.join(u'\n'));
}

QStringList TSignatureForm::lines() const
{
    QString text = Memo1->toPlainText();
    // Splitting an empty string would give one empty line, so the empty editor is handled first.
    if (text.isEmpty())
        return {};
    // Just one line end is dropped: "a\nb\n" gives two lines, while "a\n\n" gives "a" and an empty
    // line.
    if (text.endsWith(u'\n'))
        text.chop(1); // a final line end does not start another line
    return text.split(u'\n');
}

bool TSignatureForm::loadFile(const QString &path)
{
    QFile file(path);
    // This open is only a test. A file that cannot be opened returns false before setLines runs,
    // so the editor keeps its text.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    file.close();
    setLines(TextLines::read(path, AtomicFile::Place::UserFile));
    return true;
}

void TSignatureForm::SpeedButton1Click()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open signature file"),
        QString(), QStringLiteral("All types (*);;Signature (*.sig);;Text (*.txt)"));
    // An empty path means the file dialog was cancelled.
    if (!path.isEmpty())
        loadFile(path);
}
