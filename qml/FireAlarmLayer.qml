import QtQuick 2.15

// A fire alarm in progress takes over the window, on every page and the
// log-in page alike: a red layer over nearly all of it, flashing (two steps
// a second of one timer, not an animation), with the alarm's time, where it
// was raised and the venue's instructions. Staff shrink it to a flashing
// bar across the top (which acknowledges it: the announcement stops) and
// keep working; it comes back in full every 5 minutes while the alarm
// lasts. Ending the alarm always takes the log-in password.
Item {
    id: root

    // where the shrunk bar starts (right of the navigation column)
    property real barLeft: 0
    readonly property bool active: messager.fireAlarmActive
    readonly property bool full: (active && !messager.fireAlarmShrunk) || askingPassword
    // the flash's current step: bright red or dark red
    property bool bright: true
    property bool askingPassword: false
    property bool wrongPassword: false
    readonly property string sourceText: {
        var source = messager.fireAlarmSource
        if (source === "serial")
            return qsTr("火警主机（串口）") + messager.emptyString
        if (source === "hq")
            return qsTr("总部") + messager.emptyString
        if (source === "page")
            return qsTr("本前台") + messager.emptyString
        return ""
    }
    readonly property string raisedText: (sourceText === ""
                                          ? qsTr("发布时间 %1").arg(messager.fireAlarmTime)
                                          : qsTr("发布时间 %1 · 来源：%2")
                                            .arg(messager.fireAlarmTime).arg(sourceText))
                                         + messager.emptyString
    // the factory words in the language shown; the venue's own as written
    readonly property string instructions: messager.fireAlarmInstructions === "引导客人从最近的安全出口撤离"
                                           ? qsTr("引导客人从最近的安全出口撤离") + messager.emptyString
                                           : messager.fireAlarmInstructions

    // The password question, over the layer in full (also without an
    // alarm on this desk: the stop is still sent to the rooms and panel).
    function askToEnd() {
        wrongPassword = false
        passwordInput.text = ""
        askingPassword = true
        passwordInput.forceActiveFocus()
    }

    function cancelEnd() {
        askingPassword = false
        passwordInput.text = ""
        mainForm.forceActiveFocus()
    }

    function submitEnd() {
        if (messager.endFireAlarm(passwordInput.text)) {
            serialPort.stopFireAlarm()
            cancelEnd()
        } else {
            wrongPassword = true
            passwordInput.text = ""
            passwordInput.forceActiveFocus()
        }
    }

    function shrink() {
        messager.shrinkFireAlarm()
        mainForm.forceActiveFocus()
    }

    objectName: "fireAlarmLayer"
    visible: active || askingPassword

    onActiveChanged: bright = true

    Timer {
        objectName: "fireAlarmFlash"
        interval: 500
        repeat: true
        running: root.active
        onTriggered: root.bright = !root.bright
    }

    // in full nothing beneath takes a click
    Rectangle {
        anchors.fill: parent
        visible: root.full
        color: "#b0000000"

        MouseArea {
            anchors.fill: parent
        }
    }

    Rectangle {
        id: panel

        objectName: "fireAlarmPanel"
        x: root.full ? 20 : root.barLeft
        y: root.full ? 20 : 0
        width: root.full ? root.width - 40 : root.width - root.barLeft
        height: root.full ? root.height - 40 : 96
        radius: root.full ? 6 : 0
        color: !root.active ? "#8a0000" : (root.bright ? "#e00000" : "#8a0000")

        // clicks on the layer go nowhere else
        MouseArea {
            anchors.fill: parent
        }

        // ---- in full
        Column {
            objectName: "fireAlarmFull"
            anchors.centerIn: parent
            width: parent.width - 80
            spacing: Math.round(parent.height / 30)
            visible: root.full && !root.askingPassword

            Text {
                objectName: "fireAlarmTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("火警") + messager.emptyString
                font.pixelSize: Math.round(Math.min(panel.height / 4.5, 200))
                // a Chinese font without a bold face is thickened by the
                // renderer, which at this size fills the dense strokes of
                // 警; the size alone carries the title
                font.bold: messager.language === "EN"
                color: "#ffffff"
            }

            Text {
                objectName: "fireAlarmTime"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.raisedText
                textFormat: Text.PlainText
                font.pixelSize: Math.round(Math.min(panel.height / 24, 36))
                color: "#ffffff"
            }

            Text {
                objectName: "fireAlarmInstructions"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                text: root.instructions
                textFormat: Text.PlainText
                font.pixelSize: Math.round(Math.min(panel.height / 14, 60))
                font.bold: true
                color: "#ffffff"
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 24

                RectButton {
                    objectName: "fireAlarmShrink"
                    width: Math.max(240, textWidth + 48)
                    height: 60
                    rectRadius: 4
                    rectColor: "#ffffff"
                    enterColor: "#ffe5e5"
                    exitColor: "#ffffff"
                    textColor: "#b00000"
                    text: qsTr("知道了，缩小继续工作") + messager.emptyString
                    textSize: 20
                    onClicked: root.shrink()
                }

                RectButton {
                    objectName: "fireAlarmEnd"
                    width: Math.max(160, textWidth + 48)
                    height: 60
                    rectRadius: 4
                    rectColor: "transparent"
                    enterColor: "#30ffffff"
                    exitColor: "transparent"
                    borderWidth: 2
                    borderColor: "#ffffff"
                    text: qsTr("解除火警") + messager.emptyString
                    textSize: 20
                    onClicked: root.askToEnd()
                }
            }
        }

        // ---- shrunk to the bar
        Item {
            objectName: "fireAlarmBar"
            anchors.fill: parent
            visible: !root.full

            Text {
                id: barTitle

                x: 20
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("火警") + messager.emptyString
                font.pixelSize: 44
                font.bold: true
                color: "#ffffff"
            }

            Column {
                anchors.left: barTitle.right
                anchors.leftMargin: 20
                anchors.right: barButtons.left
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                Text {
                    objectName: "fireAlarmBarInstructions"
                    width: parent.width
                    elide: Text.ElideRight
                    text: root.instructions
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.bold: true
                    color: "#ffffff"
                }

                Text {
                    objectName: "fireAlarmBarTime"
                    width: parent.width
                    elide: Text.ElideRight
                    text: root.raisedText
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: "#ffffff"
                }
            }

            Row {
                id: barButtons

                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10

                RectButton {
                    objectName: "fireAlarmExpand"
                    width: Math.max(90, textWidth + 24)
                    height: 40
                    rectRadius: 3
                    rectColor: "#ffffff"
                    enterColor: "#ffe5e5"
                    exitColor: "#ffffff"
                    textColor: "#b00000"
                    text: qsTr("展开") + messager.emptyString
                    textSize: 16
                    onClicked: messager.expandFireAlarm()
                }

                RectButton {
                    objectName: "fireAlarmBarEnd"
                    width: Math.max(90, textWidth + 24)
                    height: 40
                    rectRadius: 3
                    rectColor: "transparent"
                    enterColor: "#30ffffff"
                    exitColor: "transparent"
                    borderWidth: 2
                    borderColor: "#ffffff"
                    text: qsTr("解除火警") + messager.emptyString
                    textSize: 16
                    onClicked: root.askToEnd()
                }
            }
        }

        // ---- the password to end it
        Rectangle {
            objectName: "fireAlarmPassword"
            anchors.centerIn: parent
            width: 420
            height: passwordColumn.height + 48
            radius: 4
            visible: root.askingPassword
            color: "#ffffff"

            Column {
                id: passwordColumn

                x: 24
                y: 24
                width: parent.width - 48
                spacing: 14

                Text {
                    width: parent.width
                    text: qsTr("解除火警") + messager.emptyString
                    font.pixelSize: 22
                    font.bold: true
                    color: "#b00000"
                }

                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: qsTr("输入登录密码解除火警，包房恢复正常。") + messager.emptyString
                    font.pixelSize: 15
                    color: "#333333"
                }

                Rectangle {
                    width: parent.width
                    height: 44
                    radius: 3
                    border.width: 1
                    border.color: root.wrongPassword ? "#d0021b" : "#1f5fdb"

                    TextInput {
                        id: passwordInput

                        objectName: "fireAlarmPasswordInput"
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        echoMode: TextInput.Password
                        passwordCharacter: "•"
                        font.pixelSize: 18
                        verticalAlignment: TextInput.AlignVCenter
                        clip: true
                        // taken here: the log-in page's Enter never sees it
                        Keys.onReturnPressed: root.submitEnd()
                        Keys.onEnterPressed: root.submitEnd()
                        Keys.onEscapePressed: root.cancelEnd()
                    }
                }

                Text {
                    objectName: "fireAlarmWrongPassword"
                    width: parent.width
                    visible: root.wrongPassword
                    text: qsTr("密码错误") + messager.emptyString
                    font.pixelSize: 14
                    color: "#d0021b"
                }

                Row {
                    anchors.right: parent.right
                    spacing: 10

                    RectButton {
                        objectName: "fireAlarmPasswordCancel"
                        width: Math.max(90, textWidth + 24)
                        height: 38
                        rectRadius: 3
                        rectColor: "#ffffff"
                        enterColor: "#e6eefc"
                        exitColor: "#ffffff"
                        borderWidth: 1
                        borderColor: "#1f5fdb"
                        textColor: "#1f5fdb"
                        text: qsTr("取消") + messager.emptyString
                        textSize: 15
                        onClicked: root.cancelEnd()
                    }

                    RectButton {
                        objectName: "fireAlarmPasswordOk"
                        width: Math.max(110, textWidth + 24)
                        height: 38
                        rectRadius: 3
                        rectColor: "#d0021b"
                        enterColor: "#e8283f"
                        exitColor: "#d0021b"
                        text: qsTr("解除火警") + messager.emptyString
                        textSize: 15
                        onClicked: root.submitEnd()
                    }
                }
            }
        }
    }
}
