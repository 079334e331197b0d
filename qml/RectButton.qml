import QtQuick 2.15

// A rectangle with a centred label; the workhorse button of the screens.
Rectangle {
    id: root

    property alias text: label.text
    property alias textSize: label.font.pixelSize
    property color textColor: "#ffffff"
    // Whenever set, becomes the current colour (also without a hover).
    property string rectColor: ""
    property color rootColor: "#1f5fdb"
    property color enterColor: "#1b77ff"
    property color exitColor: "#1f5fdb"
    property int borderWidth: 0
    property string borderColor: ""
    property real rectRadius: 0
    readonly property real textWidth: label.contentWidth
    property alias hovered: mouseArea.containsMouse

    signal clicked()
    signal doubleClicked()

    implicitWidth: 90
    implicitHeight: 38
    color: rootColor
    radius: rectRadius
    border.width: borderWidth
    border.color: borderColor === "" ? "transparent" : borderColor

    onRectColorChanged: {
        if (rectColor !== "")
            rootColor = rectColor
    }
    Component.onCompleted: {
        if (rectColor !== "")
            rootColor = rectColor
    }

    Text {
        id: label

        objectName: "label"
        anchors.verticalCenter: parent.verticalCenter
        x: contentWidth > root.width ? 2 : (root.width - contentWidth) / 2
        // the lines of a two-line label are centred on each other
        horizontalAlignment: Text.AlignHCenter
        color: root.textColor
        textFormat: Text.PlainText
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: true
        onEntered: root.rootColor = root.enterColor
        onExited: root.rootColor = root.exitColor
        onClicked: root.clicked()
        onDoubleClicked: root.doubleClicked()
    }
}
