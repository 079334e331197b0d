#include "cmessager.h"

void CMessager::addServiceCall(quint32 account, const QString &roomName, const QString &text)
{
    Q_UNUSED(account)
    Q_UNUSED(roomName)
    Q_UNUSED(text)
}

void CMessager::addFeeReminder(const QString &roomName) { Q_UNUSED(roomName) }

void CMessager::cancelServiceCalls(quint32 account) { Q_UNUSED(account) }
