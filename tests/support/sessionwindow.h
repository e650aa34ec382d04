#pragma once

// A main window on a session of its own, as main() makes them: the session outlives the window.

#include "core/session/mailsession.h"
#include "ui/main/mainwindow.h"

#include <memory>

class SessionWindow
{
public:
    SessionWindow() = default;
    explicit SessionWindow(const TMailMainForm::Options &options)
        : m_session(std::make_unique<MailSession>())
        , m_window(std::make_unique<TMailMainForm>(*m_session, options))
    { }
    SessionWindow(SessionWindow &&) = default;
    SessionWindow &operator=(SessionWindow &&other)
    {
        reset();
        m_session = std::move(other.m_session);
        m_window = std::move(other.m_window);
        return *this;
    }
    ~SessionWindow() { reset(); }

    TMailMainForm *get() const { return m_window.get(); }
    TMailMainForm *operator->() const { return m_window.get(); }
    TMailMainForm &operator*() const { return *m_window; }
    explicit operator bool() const { return bool(m_window); }
    MailSession &session() const { return *m_session; }

    // The window goes first, then its session.
    void reset()
    {
        m_window.reset();
        m_session.reset();
    }

private:
    std::unique_ptr<MailSession> m_session;
    std::unique_ptr<TMailMainForm> m_window;
};
