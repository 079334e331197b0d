import QtQuick 2.15
import QtQuick.Window 2.15

// The floor of the start-up: a bare window of the manager's size with one
// text.
Window {
    visible: true
    width: 1280
    height: 720

    Text {
        anchors.centerIn: parent
        text: "Korvella"
        font.pixelSize: 30
    }
}
