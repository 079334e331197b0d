import QtQuick 2.15

// The shared question and message box. Each button hides the box and then,
// when a handler is set, emits ok(), cancel() or no() and calls the
// handler's onOk(), onCancel() or onNo().
PopupDialog {
    id: root

    property string textTitle: ""
    property string textTip: ""
    property QuestionHandler msgHandler: null
    property string mode: "QuestionBox"
    property string okName: qsTr("确定") + messager.emptyString
    property string cancelName: qsTr("取消") + messager.emptyString
    // the act cannot be undone: its button is red
    property bool destructive: false

    signal ok()
    signal cancel()
    signal no()

    function setMode(theMode) {
        mode = theMode
    }

    function getMode() {
        return mode
    }

    function setButtonName(strSetName, strClearName) {
        okName = strSetName
        cancelName = strClearName
    }

    function answer(kind) {
        // one answer per question: a second click while the box fades out
        // finds no handler
        var handler = msgHandler
        msgHandler = null
        hide()
        if (!handler)
            return
        if (kind === "ok") {
            ok()
            handler.onOk()
        } else if (kind === "cancel") {
            cancel()
            handler.onCancel()
        } else {
            no()
            handler.onNo()
        }
    }

    dlgWidth: 326
    dlgHeight: Math.max(186, 20 + title.height + 20 + tip.height + 30 + buttonRow.height + 28)
    dlgRadius: 6

    onVisibleChanged: {
        if (visible)
            return
        okName = Qt.binding(function() { return qsTr("确定") + messager.emptyString })
        cancelName = Qt.binding(function() { return qsTr("取消") + messager.emptyString })
        msgHandler = null
        destructive = false
        textTitle = ""
        textTip = ""
    }

    Text {
        id: title

        objectName: "questionTitle"
        anchors.top: root.dlgStand.top
        anchors.topMargin: 20
        anchors.horizontalCenter: root.dlgStand.horizontalCenter
        width: root.dlgWidth - 40
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: root.textTitle
        font.pixelSize: 20
        color: "#333333"
        textFormat: Text.PlainText
    }

    Text {
        id: tip

        objectName: "questionTip"
        anchors.top: title.bottom
        anchors.topMargin: 20
        anchors.horizontalCenter: root.dlgStand.horizontalCenter
        width: root.dlgWidth - 40
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.textTip
        font.pixelSize: 18
        color: "#555555"
        textFormat: Text.PlainText
    }

    Row {
        id: buttonRow

        anchors.top: tip.bottom
        anchors.topMargin: 30
        anchors.horizontalCenter: root.dlgStand.horizontalCenter
        spacing: 20

        RectButton {
            objectName: "questionCancel"
            visible: root.mode === "QuestionBox" || root.mode === "QuestionBoxEx"
            width: root.mode === "QuestionBoxEx" ? 78 : 118
            height: 38
            rectRadius: 2
            text: root.cancelName
            textSize: 20
            textColor: "#1f5fdb"
            rectColor: "transparent"
            enterColor: "#e6eefc"
            exitColor: "transparent"
            borderWidth: 1
            borderColor: "#1f5fdb"
            onClicked: root.answer("cancel")
        }

        RectButton {
            objectName: "questionNo"
            visible: root.mode === "QuestionBoxEx"
            width: 88
            height: 38
            rectRadius: 2
            text: qsTr("否") + messager.emptyString
            textSize: 20
            textColor: "#1f5fdb"
            rectColor: "transparent"
            enterColor: "#e6eefc"
            exitColor: "transparent"
            borderWidth: 1
            borderColor: "#1f5fdb"
            onClicked: root.answer("no")
        }

        RectButton {
            objectName: "questionOk"
            width: root.mode === "QuestionBoxEx" ? 78 : Math.max(118, textWidth + 24)
            height: 38
            rectRadius: 2
            rectColor: root.destructive ? "#d0021b" : "#1f5fdb"
            enterColor: root.destructive ? "#e8283f" : "#1b77ff"
            exitColor: rectColor
            text: root.okName
            textSize: 20
            onClicked: root.answer("ok")
        }
    }

    Image {
        objectName: "questionClose"
        anchors.top: root.dlgStand.top
        anchors.right: root.dlgStand.right
        anchors.margins: 6
        source: "qrc:/images/cancel_state.png"

        MouseArea {
            anchors.fill: parent
            onClicked: root.hide()
        }
    }
}
