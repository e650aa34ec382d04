#pragma once

// Opening an attachment in its viewer program, and TMimeLaunchForm, the prompt for a viewer
// when the attachment's type has none.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TAttachmentManager;
class TMimeManager;
struct TSendAttachment;

class TMimeLaunchForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int HelpTopic = 31;

    explicit TMimeLaunchForm(QWidget *parent = nullptr);

    // The prompt's text for type: the sentence naming the type (at most 127 characters,
    // the type cut to fit) and the advice, which depends on whether a program is suggested.
    static QString promptText(const QString &type, bool suggested);

    QLabel *Prompt = nullptr;
    QLineEdit *ApplicationEdt = nullptr;
    QPushButton *ChangeBtn = nullptr;
    QPushButton *BitBtn1 = nullptr; // OK
    QPushButton *BitBtn2 = nullptr; // Cancel
    QPushButton *BitBtn3 = nullptr; // Help

private:
    void BitBtn1Click();
    void ChangeBtnClick();
};

// Opens attachment record n of store in the viewer of its type; a copy in the private view
// folder when the store owns the file (deleted at close-down). Asks for a program when the
// type has none confirmed. Failures are told in a box on parent.
void ViewStoredAttachment(QWidget *parent, TAttachmentManager &store, TMimeManager &table, int n);

// The same for a file of the user's that an outgoing message attaches: no copy is made.
void ViewFileAttachment(QWidget *parent, TMimeManager &table, const TSendAttachment &entry);
