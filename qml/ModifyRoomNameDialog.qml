import QtQuick 2.15

// Renames one room (at most 12 characters); the STB is told at once.
PopupDialog {
    id: root

    property int nIndex: -1
    property string strIp: ""
    property alias nameInput: nameInput

    function setName(strName) {
        nameInput.text = strName
    }

    function modify() {
        hide()
        messager.modifyStbParam(nIndex, "roomName", nameInput.text, strIp, false)
    }

    dlgWidth: 498
    dlgHeight: 120
    dlgRadius: 6

    Item {
        anchors.fill: root.dlgStand

        Image {
            objectName: "renameClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            source: "qrc:/images/cancel_state.png"

            MouseArea {
                anchors.fill: parent
                onClicked: root.hide()
            }
        }

        Text {
            id: label

            x: 22
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("包房名称：") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"
        }

        Rectangle {
            id: inputBox

            anchors.left: label.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 220
            height: 38
            radius: 3
            color: "#ffffff"
            border.width: 1
            border.color: nameInput.activeFocus ? "#1f5fdb" : "#bbbbbb"

            TextInput {
                id: nameInput

                objectName: "roomNameInput"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                horizontalAlignment: TextInput.AlignHCenter
                verticalAlignment: TextInput.AlignVCenter
                maximumLength: 12
                clip: true
                selectByMouse: true
                font.pixelSize: 16
                color: "#333333"
                onAccepted: root.modify()
            }
        }

        RectButton {
            objectName: "modifyNameButton"
            anchors.left: inputBox.right
            anchors.leftMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(96, textWidth + 16)
            height: 38
            rectRadius: 3
            text: qsTr("修改包房名称") + messager.emptyString
            textSize: 15
            onClicked: root.modify()
        }
    }
}
