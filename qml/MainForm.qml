import QtQuick 2.15

Rectangle {
    id: mainForm

    color: "#f2f5fa"

    Text {
        anchors.centerIn: parent
        text: "Korvella"
        font.pixelSize: 32
        color: "#1f5fdb"
    }
}
