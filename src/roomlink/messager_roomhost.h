/*
 * Adapts the messenger to the RoomTableHost interface that the room table calls back through.
 * Commands leave as STB datagrams, table changes become the messenger's signals, and timed-lock
 * text is written to the application's settings. It holds a reference to its messenger and must
 * not outlive it.
 */
#pragma once

#include "cmainapp.h"
#include "cmessager.h"

// Connects the plain room table to the messenger's socket, signals and
// settings.
class CMessager::RoomHost : public RoomTableHost
{
public:
    explicit RoomHost(CMessager &m) : m_messager(m) { }
    void sendCommand(int type, const QString &content, int times, const QString &target) override
    {
        m_messager.sendStbDatagram(type, content, times, target);
    }
    void addFeeReminder(const QString &roomName) override { m_messager.addFeeReminder(roomName); }
    void roomInserted(int index) override { emit m_messager.insertRoom(index); }
    void screenChanged() override { emit m_messager.updateCsreen(); }
    void boardChanged() override { emit m_messager.updateMsgDataModel(); }
    void saveTimedLockText(const QString &text) override
    {
        if (!m_messager.m_app)
            return;
        m_messager.m_app->config.setString("atuoCloseRoom", text);
        m_messager.m_app->config.save();
    }
    bool syncRoomState() const override
    {
        // The table overrules a room's reported lock state only when both switches are nonzero.
        return m_messager.enableSyncRoomState() != 0 && m_messager.autoSyncRoomState() != 0;
    }

private:
    CMessager &m_messager;
};
