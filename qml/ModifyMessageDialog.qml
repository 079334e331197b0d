import QtQuick 2.15

// Edits the text of a saved timed message; OK emits accepted(text).
PopupDialog {
    id: root

    readonly property alias text: editor.text

    function setOldMsg(strMsg) {
        editor.text = strMsg
    }

    signal accepted(string text)

    function ok() {
        accepted(editor.text)
    }

    dlgWidth: 542
    dlgHeight: 312
    dlgRadius: 6

    // The editor takes the keyboard with the cursor after the text.
    onVisibleChanged: {
        if (visible) {
            editor.forceActiveFocus()
            editor.cursorPosition = editor.length
        }
    }

    Image {
        objectName: "modifyMessageClose"
        anchors.top: root.dlgStand.top
        anchors.right: root.dlgStand.right
        anchors.margins: 6
        source: "qrc:/images/cancel_state.png"

        MouseArea {
            anchors.fill: parent
            onClicked: root.hide()
        }
    }

    Text {
        anchors.top: root.dlgStand.top
        anchors.topMargin: 20
        anchors.horizontalCenter: root.dlgStand.horizontalCenter
        text: qsTr("修改消息") + messager.emptyString
        font.pixelSize: 20
        color: "#333333"
        textFormat: Text.PlainText
    }

    Rectangle {
        id: editorBox

        anchors.centerIn: root.dlgStand
        width: 482
        height: 184
        color: "#ffffff"
        border.width: 1
        border.color: "#1f5fdb"
        clip: true

        Flickable {
            id: flick

            anchors.fill: parent
            anchors.margins: 10
            contentWidth: width
            contentHeight: editor.height
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            function ensureVisible(r) {
                if (contentY >= r.y)
                    contentY = r.y
                else if (contentY + height <= r.y + r.height)
                    contentY = r.y + r.height - height
            }

            TextEdit {
                id: editor

                objectName: "modifyMessageEditor"
                // fills the box, so a click anywhere in it places the cursor
                width: flick.width
                height: Math.max(flick.height, paintedHeight)
                wrapMode: TextEdit.Wrap
                font.pixelSize: 18
                color: "#333333"
                selectByMouse: true
                textFormat: TextEdit.PlainText
                onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
            }
        }
    }

    Row {
        anchors.top: editorBox.bottom
        anchors.topMargin: 16
        anchors.horizontalCenter: root.dlgStand.horizontalCenter
        spacing: 30

        RectButton {
            objectName: "modifyMessageCancel"
            width: 118
            height: 38
            rectRadius: 2
            rectColor: "#ffffff"
            enterColor: "#e6eefc"
            exitColor: "#ffffff"
            borderWidth: 1
            borderColor: "#1f5fdb"
            text: qsTr("取消") + messager.emptyString
            textSize: 18
            textColor: "#1f5fdb"
            onClicked: root.hide()
        }

        RectButton {
            objectName: "modifyMessageOk"
            width: 118
            height: 38
            rectRadius: 2
            text: qsTr("确定") + messager.emptyString
            textSize: 18
            onClicked: {
                root.hide()
                root.ok()
            }
        }
    }
}
