#pragma once

#include "clock.h"
#include "protocol.h"

#include <QByteArray>
#include <QVector>

class RoomTable;
class RoomWatch;
class ServiceCallList;
struct RoomEntry;

// What happens to one datagram read from the room link, without the socket:
// the repeat filter, then "stbInfo" to the room table (with the room's
// binding), "service" from an open room the table knows (on the board or
// hidden by its filters) to the service-call list, "cancelService" to the
// list. Anything else is dropped.
class RoomLinkReceiver
{
public:
    // roomEntries: the room data file's entries (the venue layout's),
    // read at every report so that bindings show at the room's next report.
    // watch (optional) hears every room report as well.
    RoomLinkReceiver(const Clock &clock, RoomTable &rooms, ServiceCallList &calls,
                     const QVector<RoomEntry> &roomEntries, RoomWatch *watch = nullptr)
        : m_clock(clock), m_rooms(rooms), m_calls(calls), m_roomEntries(roomEntries), m_watch(watch)
    { }

    // sender: the IPv4 address as a number (0 when it is not IPv4).
    // Returns false when the datagram was a repeat.
    bool handle(const QByteArray &bytes, quint32 sender);

private:
    const Clock &m_clock;
    RoomTable &m_rooms;
    ServiceCallList &m_calls;
    const QVector<RoomEntry> &m_roomEntries;
    RoomWatch *m_watch;
    roomlink::RepeatFilter m_repeats;
};
