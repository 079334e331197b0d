import QtQuick 2.15

// An invisible hot spot that shows a tip while the pointer is over it.
Rectangle {
    id: root

    property string promptText: ""
    property real promptTextWidth: 100
    property real promptTextHeight: 35
    property bool checked: false

    signal clicked()

    width: 50
    height: 30
    color: "transparent"

    Rectangle {
        id: tip

        objectName: "tipBox"
        x: 0
        y: root.height
        z: 10
        width: root.promptTextWidth
        height: root.promptTextHeight
        visible: mouseArea.containsMouse && root.promptText !== ""
        color: "#ffffff"
        radius: 4
        border.width: 1
        border.color: "#bbbbbb"

        Text {
            anchors.fill: parent
            anchors.margins: 4
            text: root.promptText
            font.pixelSize: 14
            color: "#333333"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
        }
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            root.checked = !root.checked
            root.clicked()
        }
    }
}
