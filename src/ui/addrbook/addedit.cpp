/*
 * Edits one address entry in a dialog of six text fields. setEntry() fills the fields and entry()
 * reads them back, while the fields themselves limit what can be typed. OK closes the dialog only
 * after both names and the presence of an e-mail address have been checked; a failed check shows a
 * message and returns the user to the field concerned.
 */
#include "ui/addrbook/addedit.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// Keeps a field within its record's capacity in bytes: the record holds UTF-8, so a name in
// another script fits fewer characters than the field's length allows, and nothing typed is
// cut off silently when the entry is stored.
class ByteCapacity : public QValidator
{
public:
    ByteCapacity(int bytes, QObject *parent) : QValidator(parent), m_bytes(bytes) { }
    State validate(QString &input, int &) const override
    {
        // Invalid makes the line edit refuse the keystroke or paste; Intermediate would let the
        // overlong text stand.
        return input.toUtf8().size() <= m_bytes ? Acceptable : Invalid;
    }

private:
    int m_bytes;
};

// The first character in upper case (a letter of any script; others stay as they are).
void capitalise(QLineEdit *field)
{
    const QString text = field->text();
    if (text.isEmpty())
        return;
    // A character beyond U+FFFF takes two QChars, so the pair is joined before its case is looked
    // up, and width says how many units to replace. The one-character mapping leaves "ß" as it is,
    // since its upper case is two letters.
    const char32_t first = text.at(0).isHighSurrogate() && text.size() > 1
        ? QChar::surrogateToUcs4(text.at(0), text.at(1))
        : text.at(0).unicode();
    const qsizetype width = first > 0xFFFF ? 2 : 1;
    const char32_t upper = QChar::toUpper(first);
    // setText() moves the cursor and clears the undo history, so it is called only when the letter
    // changes.
    if (upper != first)
        field->setText(QString::fromUcs4(&upper, 1) + text.mid(width));
}

// A name is filed by its first character: one that cannot be seen (a blank, a control or
// formatting character) would file it where nobody looks for it. Every visible character is
// a start: accented and other scripts' letters, digits, and the apostrophe of "'t Hooft".
bool startsVisibly(const QString &text)
{
    // The text must not be empty; checkName() tests that first. Only one UTF-16 unit is examined:
    // the first half of a surrogate pair has the category Other_Surrogate, which falls to the
    // default and is accepted.
    const QChar c = text.at(0);
    if (c.isSpace())
        return false;
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Separator_Space:
    // A combining mark at the start has no base letter to sit on.
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return false;
    default:
        return true;
    }
}

} // namespace

TAddEdit::TAddEdit(const QString &caption, QWidget *parent) : TSetupDialog(parent, caption, 3)
{
    setObjectName(QStringLiteral("AddEdit"));
    // Set before the fields are made: they inherit this font, and makeField() then takes only the
    // bold off again. Labels and buttons stay bold.
    QFont bold = font();
    bold.setPointSize(8);
    bold.setBold(true);
    setFont(bold);

    auto *form = new QFormLayout;
    // The order of the calls below fixes both the order of the rows and, as Qt follows creation
    // order, the Tab order.
    auto makeField = [&](const char *name, const QString &label, int capacity) {
        auto *field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(name));
        field->setMaxLength(capacity);
        // The maximum length counts UTF-16 units and the validator bytes, so both are needed. With
        // a capacity of 20, twenty "é" would pass the length limit but take 40 bytes; the
        // validator stops at ten.
        field->setValidator(new ByteCapacity(capacity, field));
        QPalette pal = field->palette();
        pal.setColor(QPalette::Base, Qt::white);
        field->setPalette(pal);
        QFont regular = field->font();
        regular.setBold(false);
        field->setFont(regular);
        field->setMinimumWidth(260);
        auto *text = new QLabel(label, this);
        text->setBuddy(field);
        form->addRow(text, field);
        return field;
    };
    LastEdt
        = makeField("LastEdt", QStringLiteral("Last Name:"), AddressEntryCodec::LastNameCapacity);
    FirstEdt = makeField(
        "FirstEdt", QStringLiteral("First Name:"), AddressEntryCodec::FirstNameCapacity);
    OrgEdt = makeField(
        "OrgEdt", QStringLiteral("Organization:"), AddressEntryCodec::OrganizationCapacity);
    HomeEdt = makeField(
        "HomeEdt", QStringLiteral("Home E-Mail:"), AddressEntryCodec::HomeEMailCapacity);
    WorkEdt = makeField(
        "WorkEdt", QStringLiteral("Work E-Mail:"), AddressEntryCodec::WorkEMailCapacity);
    NickEdt
        = makeField("NickEdt", QStringLiteral("Nickname:"), AddressEntryCodec::NicknameCapacity);

    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    setHint(OkBtn, QStringLiteral("| Save record"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    setHint(CancelBtn, QStringLiteral("| Cancel changes"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);

    contentLayout()->addLayout(form);
    contentLayout()->addLayout(buttons);
    // OK goes through the checks and Cancel straight to reject(), so a cancelled dialog never
    // complains about incomplete fields.
    connect(OkBtn, &QPushButton::clicked, this, &TAddEdit::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    centreOnScreen();
}

void TAddEdit::setEntry(const TAddressEntry &e)
{
    LastEdt->setText(e.LastName);
    FirstEdt->setText(e.FirstName);
    OrgEdt->setText(e.Organization);
    HomeEdt->setText(e.HomeEMail);
    WorkEdt->setText(e.WorkEMail);
    NickEdt->setText(e.Nickname);
}

TAddressEntry TAddEdit::entry() const
{
    TAddressEntry e;
    e.LastName = LastEdt->text();
    e.FirstName = FirstEdt->text();
    e.Organization = OrgEdt->text();
    e.HomeEMail = HomeEdt->text();
    e.WorkEMail = WorkEdt->text();
    e.Nickname = NickEdt->text();
    // The caller gets the codec's fitted entry, not the raw field texts.
    return AddressEntryCodec::fitted(e);
}

void TAddEdit::refuse(QLineEdit *field, const QString &text)
{
    ShowSetupMessage(this, text);
    field->setFocus();
}

// True means that the name passed and its first letter is now in upper case. The empty test must
// come first, because startsVisibly() reads the first character.
bool TAddEdit::checkName(QLineEdit *field, const QString &missing, const QString &noLetter)
{
    if (field->text().isEmpty()) {
        refuse(field, missing);
        return false;
    }
    if (!startsVisibly(field->text())) {
        refuse(field, noLetter);
        return false;
    }
    capitalise(field);
    return true;
}

// The checks stop at the first failure, so the user sees one message at a time. A last name that
// passed keeps its new capital even if a later check fails: "smith" with no first name leaves
// "Smith" in the open dialog.
void TAddEdit::OkBtnClick()
{
    if (!checkName(LastEdt, QStringLiteral("You must specify a Last Name."),
            QStringLiteral("The Last Name must start with a letter.")))
        return;
    if (!checkName(FirstEdt, QStringLiteral("You must specify a First Name."),
            QStringLiteral("The First Name must start with a letter.")))
        return;
    // Either address is enough; when both are missing the focus goes to the home field.
    if (HomeEdt->text().isEmpty() && WorkEdt->text().isEmpty()) {
        refuse(HomeEdt, QStringLiteral("You must specify either a home or work e-mail address."));
        return;
    }
    accept();
}
