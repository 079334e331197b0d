import QtQuick 2.15

// A labelled open/locked switch: checked (open) while checkStatus is 0.
// A click asks for the other state through checkChanged; the owner updates
// checkStatus.
Item {
    id: root

    property alias textTitle: label.text
    property int checkStatus: 0

    signal checkChanged(int nCheckState)

    width: label.contentWidth + checkBox.imgWidth + 22
    height: 40

    Text {
        id: label

        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: 18
        color: "#ffffff"
        textFormat: Text.PlainText
    }

    CheckBoxEx {
        id: checkBox

        anchors.left: label.right
        anchors.leftMargin: 22
        anchors.verticalCenter: parent.verticalCenter
        bChecked: root.checkStatus === 0
        checkedImage: "qrc:/newImage/openRoom.png"
        uncheckImage: "qrc:/newImage/CloseRoom.png"
        onClicked: root.checkChanged(root.checkStatus !== 0 ? 0 : 1)
    }
}
