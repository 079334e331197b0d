#include "cmessager.h"

// The fire alarm goes to every room: once to the broadcast address and once
// to the command group.
void CMessager::udpStartFireAlarm()
{
    sendStbDatagram(roomlink::CmdFireAlarmStart, QString(), 1, QString());
}

void CMessager::udpStopFireAlarm()
{
    sendStbDatagram(roomlink::CmdFireAlarmStop, QString(), 1, QString());
}
