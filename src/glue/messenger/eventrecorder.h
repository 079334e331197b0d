#pragma once

#include <QString>

#include <optional>

// Where the messenger (and the other backend objects) write what happened
// for the shift history: one call per event, never waiting for the disk.
// kind is one of the names of HistoryKind (historyevent.h); account is the
// room's, none for what concerns the whole venue.
class EventRecorder
{
public:
    virtual ~EventRecorder() = default;
    virtual void record(const char *kind, std::optional<quint32> account, const QString &room,
                        const QString &detail)
        = 0;
};
