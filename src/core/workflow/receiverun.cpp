/*
 * Takes the account numbers in turn and gives each one that qualifies a receive pass of its own,
 * wired so that its questions and errors reach the view. Control stays in the view's runPass()
 * until that pass is over; its result then decides which mail notice is given and whether the
 * inbox is filtered.
 */
#include "core/workflow/receiverun.h"

#include "core/settings/settings.h"
#include "core/workflow/receiveaccounts.h"

TReceiveRunView::~TReceiveRunView() = default;

TReceiveRun::TReceiveRun(const TSettings &settings, TNMailBox &mailbox,
    TAttachmentManager &attachments, TAddressBook *addressBook, TReceiveRunView &view)
    : m_settings(settings)
    , m_mailbox(mailbox)
    , m_attachments(attachments)
    , m_addressBook(addressBook)
    , m_view(view)
{ }

void TReceiveRun::run(bool tellNoMail)
{
    // Each pass ends with the settings loaded again, so each account is taken as they are then.
    for (int number = 0; number <= TMultiPOPList::Count; ++number) {
        // Number 0 is taken without a look at a Use flag. The loop bound is inclusive, so entries
        // 1 to Count are the optional ones.
        if (number > 0 && !m_settings.MultiPOP[number].Use)
            continue;
        const TReceiveAccount account = ReceiveAccountFor(m_settings, number);
        // Asked anew for each account; one passed over here gets no passOver() call either.
        if (m_view.filterRunning())
            continue;
        // Kept outside the block because the pass is destroyed before passOver() and the filter
        // step run.
        bool newMail = false;
        {
            TReceivePass::Options options;
            options.UseKillFile = m_settings.UseKillFile;
            options.AutoAddAddress = m_settings.AutoAddAddress;
            options.certificates = certificates;
            TReceivePass pass(account, m_mailbox, m_attachments, m_addressBook, options);
            pass.configureClient = configureClient;
            pass.askPassword = [this] { return m_view.askPassword(); };
            pass.askTrustCertificate
                = [this](const TCertificateInfo &info) { return m_view.askTrustCertificate(info); };
            QObject::connect(&pass, &TReceivePass::errorBox, &pass,
                [this](const QString &caption, const QString &text) {
                    m_view.showErrorBox(caption, text);
                });
            m_view.runPass(pass);
            newMail = pass.NewMail();
            if (newMail)
                m_view.newMail();
            else if (tellNoMail)
                m_view.noNewMail();
        }
        m_view.passOver();
        // UseFilters is read after passOver(), so the reloaded value decides.
        if (newMail && m_settings.UseFilters)
            m_view.filterInbox();
    }
}
