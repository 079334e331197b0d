#pragma once

#include <QString>

#include <optional>

// Where the messenger (and the other backend objects) write what happened
// for the shift history: one call per event, never waiting for the disk.
// kind is one of the names of HistoryKind (historyevent.h); account is the
// room's, none for what concerns the whole venue.
//
// Who made it happen is told by the call: record() for what the front desk
// or a floor phone did (always kept), recordFromRoom() for what a room's own
// datagrams caused, its reports, calls and cancels, or its silence (held to
// the room's share a minute, so that a faulty or hostile room cannot crowd
// out the rest). The stored kinds are the same either way.
class EventRecorder
{
public:
    virtual ~EventRecorder() = default;
    virtual void record(const char *kind, std::optional<quint32> account, const QString &room,
                        const QString &detail)
        = 0;
    // A recorder that keeps no budget records these like the others.
    virtual void recordFromRoom(const char *kind, quint32 account, const QString &room,
                                const QString &detail)
    {
        record(kind, account, room, detail);
    }
};
