import QtQuick 2.15
import an.qt.CModel 1.0

// Placeholder until the page is built. It already carries the STB list and
// the two values the navigation bar's error badge reads.
FadePage {
    id: root

    property bool debugReceiving: model_StbIp.receiving
    property int totalErrorCount: model_StbIp.totalErrorCount
    property bool bOpen: false
    property alias stbModel: model_StbIp

    StbClientIpModel {
        id: model_StbIp
    }
}
