import QtQuick 2.15

// An image check box with a text on its right. The owner changes bChecked.
Item {
    id: root

    property bool bChecked: false
    property string checkedImage: "qrc:/images/checked_check.png"
    property string uncheckImage: "qrc:/images/default_check.png"
    readonly property real imgWidth: image.implicitWidth
    readonly property real imgHeight: image.implicitHeight
    property alias textTitle: title.text
    property alias textSize: title.font.pixelSize
    property alias textColor: title.color

    signal clicked()
    signal pressed()
    signal released()

    implicitWidth: image.implicitWidth + (title.text !== "" ? 1 + title.contentWidth : 0)
    implicitHeight: Math.max(image.implicitHeight, title.contentHeight)

    Image {
        id: image

        anchors.verticalCenter: parent.verticalCenter
        source: root.bChecked ? root.checkedImage : root.uncheckImage
    }

    Text {
        id: title

        anchors.left: image.right
        anchors.leftMargin: 1
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: 18
        color: "#ffffff"
        textFormat: Text.PlainText
    }

    MouseArea {
        anchors.fill: parent
        onPressed: root.pressed()
        onReleased: root.released()
        onClicked: root.clicked()
    }
}
