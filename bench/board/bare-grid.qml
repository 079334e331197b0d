import QtQuick 2.15
import QtQuick.Window 2.15

// The floor of the board's memory: a bare window of the manager's size with
// a grid of 200 plain rectangles and texts, the tiles' size and spacing.
Window {
    visible: true
    width: 1280
    height: 720

    GridView {
        x: 340
        y: 90
        width: 5 * 172
        height: 720 - 90 - 86
        cellWidth: 172
        cellHeight: 123
        clip: true
        model: 200

        delegate: Rectangle {
            width: 162
            height: 103
            radius: 4
            color: "#1f5fdb"

            Text {
                anchors.centerIn: parent
                text: String(1001 + index)
                font.pixelSize: 30
                color: "#ffffff"
            }
        }
    }
}
