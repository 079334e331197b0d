/*
 * Routes one received datagram. It is parsed and checked against the repeat filter, then passed on
 * by its query to the room table (and the optional watch) or the service-call list.
 */
#include "roomlinkreceiver.h"

#include "roomtable.h"
#include "roomwatch.h"
#include "servicecalls.h"
#include "venuelayout.h"

using namespace roomlink;

bool RoomLinkReceiver::handle(const QByteArray &bytes, quint32 sender)
{
    const QJsonObject object = parseDatagram(bytes);
    const QString query = readString(object, "query");
    const quint32 now = m_clock.tick();
    // The filter runs before the query is checked, so unrecognised queries also take entries. One
    // tick serves both the filter and the table.
    if (!m_repeats.accept(repeatKey(sender, query, object), now))
        return false;
    const quint32 account = readAccount(object);

    if (query == QLatin1String("stbInfo")) {
        // The room's binding; of several entries for one room the last counts.
        const QVector<RoomEntry> &entries = m_roomEntries;
        const RoomEntry *binding = nullptr;
        // The walk goes backward and stops at the first hit, which is the last entry for the
        // account.
        for (int i = entries.size() - 1; i >= 0 && !binding; --i)
            if (entries.at(i).roomId == account)
                binding = &entries.at(i);
        m_rooms.update(object, account, ipv4Text(sender), now, binding);
        if (m_watch && readInt(object, "isServer") == 0)
            m_watch->report(account, readString(object, "roomName"),
                            readInt(object, "cprtPayStatus"), readInt(object, "isCloseRoom") != 0,
                            now);
    } else if (query == QLatin1String("service")) {
        // Every open room the table knows, whether the board shows it or not.
        if (m_rooms.isKnownOpen(account))
            m_calls.addServiceCall(account, readString(object, "roomName"),
                                   readString(object, "strParam"));
    } else if (query == QLatin1String("cancelService")) {
        m_calls.cancelServiceCalls(account);
    }
    return true;
}
