// The serial fire alarm's source is linked whole for its code parser
// (CSerialPort::parseHexCode). Its other members reach the application
// object and the messenger, which the fuzz targets do not have: there is no
// application object here, and the messenger is never asked for.
#include "cmainapp.h"
#include "cmessager.h"

#include <cstdlib>

CMainApp *CMainApp::instance()
{
    return nullptr;
}

CMessager *CMainApp::messager()
{
    std::abort();
}

void CMessager::sendStbDatagram(int, const QString &, int, const QString &)
{
    std::abort();
}
