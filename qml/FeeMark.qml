import QtQuick 2.15

// A room's copyright fee on its tile: a small "¥", filled when paid, in
// outline while due. Quiet on purpose: it tells, it does not call.
Rectangle {
    property bool paid: false

    width: 16
    height: 16
    radius: 8
    color: paid ? "#ccffffff" : "transparent"
    border.width: 1
    border.color: "#ccffffff"

    Text {
        anchors.centerIn: parent
        text: "¥"
        font.pixelSize: 11
        font.bold: true
        color: parent.paid ? "#1f5fdb" : "#ffffff"
    }
}
