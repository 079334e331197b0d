import QtQuick 2.15

// An image with an optional caption at the bottom. In holding mode a press
// repeats clicked(): first after 400 ms, then every 40 ms until release.
Item {
    id: root

    property alias imgSource: image.source
    property alias text: caption.text
    property alias textColor: caption.color
    property alias textSize: caption.font.pixelSize
    property bool isHoldingButton: false
    property bool pressBtn: false
    property int holdDelay: 400
    property int holdRepeat: 40
    // The repeat timer, exposed so tests can drive it.
    readonly property alias holdTimer: repeatTimer
    property alias hovered: mouseArea.containsMouse
    property alias image: image

    signal clicked()
    signal pressed()
    signal released()

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Image {
        id: image

        anchors.fill: parent
    }

    Text {
        id: caption

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        color: "#ffffff"
        font.pixelSize: 16
        textFormat: Text.PlainText
    }

    Timer {
        id: repeatTimer

        interval: root.holdDelay
        repeat: true
        onTriggered: {
            interval = root.holdRepeat
            root.clicked()
        }
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: true
        onPressed: {
            root.pressBtn = true
            root.pressed()
            if (root.isHoldingButton) {
                repeatTimer.interval = root.holdDelay
                repeatTimer.restart()
            }
        }
        onReleased: {
            root.pressBtn = false
            repeatTimer.stop()
            root.released()
        }
        onCanceled: {
            root.pressBtn = false
            repeatTimer.stop()
        }
        onClicked: root.clicked()
    }
}
