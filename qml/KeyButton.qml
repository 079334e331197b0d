import QtQuick 2.15

// A keypad key: a click appends its text to inputText.
Rectangle {
    id: root

    property real recRadius: 8
    property color recColorBor: "transparent"
    property color recColor: "#000000"
    property color recColorPre: "#cc86BDEB"
    property alias text: label.text
    property alias textSize: label.font.pixelSize
    property alias textColor: label.color
    property string inputText: ""

    signal clicked()
    signal pressed()
    signal released()

    implicitWidth: 48
    implicitHeight: 42
    radius: recRadius
    border.width: 1
    border.color: recColorBor
    color: mouseArea.pressed ? recColorPre : recColor

    Text {
        id: label

        anchors.centerIn: parent
        color: "#ffffff"
        font.pixelSize: 18
        textFormat: Text.PlainText
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        onPressed: root.pressed()
        onReleased: root.released()
        onClicked: {
            root.inputText += root.text
            root.clicked()
        }
    }
}
