/*
 * Builds the store's exception, giving std::runtime_error the text as UTF-8 so that what() carries
 * it too.
 */
#include "core/store/storeerror.h"

StoreError::StoreError(Kind kind, const QString &text, const QString &fileName, int errorCode,
    const QString &mailBoxName)
    : std::runtime_error(text.toStdString())
    , m_kind(kind)
    , m_text(text)
    , m_fileName(fileName)
    , m_errorCode(errorCode)
    , m_mailBoxName(mailBoxName)
{ }
