// Sending the queue without windows, for the crash test: the start-up recovery of the stores,
// then one run over "Pending Messages" with a plain SMTP client per message, then exit (0 when
// the queue was emptied).
//
//   sendqueuedriver --home DIR
//
// The settings (SMTP server and port, sender, SaveSent) are those of DIR.

#include "core/net/sendmail.h"
#include "core/settings/programfolder.h"
#include "core/settings/settings.h"
#include "core/store/attachments.h"
#include "core/store/mailbox.h"
#include "core/store/storeerror.h"
#include "core/workflow/sendqueue.h"
#include "crashdriver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTextStream>

namespace {

// Takes the place of the send window: TSendQueueRun reports its texts here and has each message
// sent through sendMessage(). Texts go to standard output, where the crash test can read them.
class DriverView final : public TSendQueueView
{
public:
    DriverView(const TSettings &settings, QTextStream &out) : m_settings(settings), m_out(out) { }

    bool filterRunning() override { return false; }
    void showInformation(const QString &text) override { m_out << "info: " << text << Qt::endl; }
    void showError(const QString &text) override { m_out << "error: " << text << Qt::endl; }
    // Sends one message with a client of its own and returns only when that client is done, so the
    // queue goes on in order. The result tells the run whether the message went out.
    bool sendMessage(const TOutgoingMessage &message) override
    {
        SendMail client;
        client.setSMTP_Server(m_settings.SMTPServer);
        client.setSMTP_Port(quint16(m_settings.SMTPPort));
        client.setFROM_Address(message.fromAddress);
        client.setFROM_Name(message.fromName);
        client.setHeaders(message.headers);
        client.setMailText(message.text);
        client.setSubject(message.subject);
        for (const TRecipient &r : message.to)
            client.ListTo() += r.address + u'|' + r.name;
        for (const TSendAttachment &a : message.attachments)
            client.AddAttachment(a);
        QEventLoop loop;
        QObject::connect(&client, &SendMail::OnDone, &loop, &QEventLoop::quit);
        // Only prints the error; it is OnDone that ends the loop.
        QObject::connect(
            &client, &SendMail::OnMailError, &loop, [this](int code, const QString &text) {
                m_out << "send error " << code << ": " << text << Qt::endl;
            });
        client.start();
        loop.exec();
        if (client.Finished())
            m_out << "sent " << message.subject << Qt::endl;
        return client.Finished();
    }
    void processEvents() override { QCoreApplication::processEvents(); }
    void checkMail() override { }

private:
    // Held by reference, so settings and stream must outlive the view; main() declares both before
    // it.
    const TSettings &m_settings;
    QTextStream &m_out;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    try {
        TSettings settings;
        TNMailBox mailbox;
        // Comes before the run, which needs the settings and the mailbox ready.
        openDriverStore(settings, mailbox);
        TAttachmentManager attachments(ProgramFolder::path());
        DriverView view(settings, out);
        TSendQueueRun run(settings, mailbox, attachments, view);
        // Every outcome other than an emptied queue gives 2, which keeps it apart from the 3 of a
        // store error.
        return run.run() == TSendQueueRun::Outcome::Emptied ? 0 : 2;
    } catch (const StoreError &error) {
        out << "store error: " << error.text() << Qt::endl;
        return 3;
    }
}
