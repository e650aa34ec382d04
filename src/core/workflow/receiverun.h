#pragma once

// TReceiveRun: one mail check — the receive passes of all accounts in order, each with the
// settings as they are when it starts. What the user sees and answers goes through
// TReceiveRunView, which the main window implements.

#include "core/workflow/receivepass.h"

#include <QString>
#include <functional>
#include <optional>

struct TCertificateInfo;
struct TSettings;

class TReceiveRunView
{
public:
    virtual ~TReceiveRunView();

    // Whether a filter run is going on: the accounts are passed over.
    virtual bool filterRunning() = 0;
    // Shows the pass ("Getting Mail") and returns once it is over. The view starts it when it
    // is on screen.
    virtual void runPass(TReceivePass &pass) = 0;
    // The pass's questions and error boxes, asked while it is shown.
    // No answer when the user cancels the prompt.
    virtual std::optional<QString> askPassword() = 0;
    virtual bool askTrustCertificate(const TCertificateInfo &info) = 0;
    virtual void showErrorBox(const QString &caption, const QString &text) = 0;
    // A pass stored new mail: open the inbox, play NewMail.wav, tell it.
    virtual void newMail() = 0;
    // A check from the menu found none: play NoMail.wav, tell it.
    virtual void noNewMail() = 0;
    // After each pass: restart the automatic-check countdown and load the settings again.
    virtual void passOver() = 0;
    // After a pass with new mail, with UseFilters on.
    virtual void filterInbox() = 0;
};

class TReceiveRun
{
public:
    // settings is read again before each pass (the view reloads it in passOver).
    // addressBook may be null.
    TReceiveRun(const TSettings &settings, TNMailBox &mailbox, TAttachmentManager &attachments,
        TAddressBook *addressBook, TReceiveRunView &view);

    // The check. tellNoMail: a check that finds no new mail says so (the menu's check).
    void run(bool tellNoMail);

    // Where the fingerprints of the trusted server certificates are read and added.
    TrustedCertificates certificates;
    // Called with each new client before its run (tests shorten its timers).
    std::function<void(GetMail *)> configureClient;

private:
    const TSettings &m_settings;
    TNMailBox &m_mailbox;
    TAttachmentManager &m_attachments;
    TAddressBook *m_addressBook;
    TReceiveRunView &m_view;
};
