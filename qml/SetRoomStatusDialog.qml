import QtQuick 2.15

// Opens, locks or time-locks one room. Filled by the status board with
// setRoomMessage before it is shown.
PopupDialog {
    id: root

    property string roomName: ""
    property int roomState: 0
    property var account: 0
    property string stbIp: ""
    property string qrCode: ""
    property int payStatus: 0
    property int cprtSigned: 0
    property string strJp: ""
    property string areaName: ""
    property string houseName: ""
    property string orderId: "0"
    property bool checkOpen: true
    property bool checkLock: true
    property bool checkOff: true
    property bool locked: false
    property bool alwaysOpen: true
    // minutes left before the room's timed lock; -1: none. Followed while
    // the dialog is open.
    property int minutesLeft: -1
    // the staff changed the time chosen: it no longer follows the lock
    property bool edited: false
    // "22:40": when the room's pending timed lock falls due; "": none
    readonly property string lockAt: root.visible && roomState === 0 ? messager.lockClockTime(
                                                                           String(account)) : ""
    property alias hours: hourSpinner.itemText
    property alias minutes: minuteSpinner.itemText

    function setRoomMessage(strRoomName, nRoomState, nAccount, strIp, strQrCode, nPayStatus,
                            nSigned, strRoomJp, strArea, strHouse, nOrderId, bOpen, bLock, bOff) {
        roomName = strRoomName
        roomState = nRoomState
        account = nAccount
        stbIp = strIp
        qrCode = strQrCode
        payStatus = nPayStatus
        cprtSigned = nSigned
        strJp = strRoomJp
        areaName = strArea
        houseName = strHouse
        orderId = String(nOrderId)
        checkOpen = bOpen
        checkLock = bLock
        checkOff = bOff
        locked = nRoomState === 1
    }

    function chooseHours(n) {
        hours = n
        minutes = 0
        alwaysOpen = false
        edited = true
    }

    // The choices show where the room stands: locked, open without limit,
    // or its time left (a lock in 95 minutes shows 1 h 35 min).
    function showCurrent() {
        locked = roomState === 1
        if (!locked && minutesLeft >= 0) {
            var left = Math.min(minutesLeft, 23 * 60 + 59)
            hours = Math.floor(left / 60)
            minutes = left % 60
            alwaysOpen = false
        } else {
            hours = 0
            minutes = 0
            alwaysOpen = true
        }
    }

    // Follows the room's timed lock while nothing was changed by hand.
    function followTime() {
        var left = messager.lockMinutesLeft(String(account))
        if (left === minutesLeft)
            return
        minutesLeft = left
        if (!edited)
            showCurrent()
    }

    // +30 min, +1 h: more time on top of what the choices show.
    function extend(nMinutes) {
        var total = (alwaysOpen ? 0 : hours * 60 + minutes) + nMinutes
        total = Math.min(total, 23 * 60 + 59)
        hours = Math.floor(total / 60)
        minutes = total % 60
        alwaysOpen = false
        locked = false
        edited = true
    }

    function editRoomData() {
        hide()
        var binding = dlgRoomDataEdit.make()
        binding.setRoomMessage(roomName, account, stbIp, strJp, areaName, houseName, orderId)
        binding.show()
    }

    // OK on "不限时" would drop a pending timed lock: asked first.
    function confirm() {
        var at = messager.lockClockTime(String(account))
        if (!locked && alwaysOpen && at !== "") {
            mainForm.askToAct(qsTr("改为不限时？") + messager.emptyString,
                              qsTr("%1 将在 %2 锁房。改为不限时？").arg(roomName).arg(at)
                              + messager.emptyString, keepOpenAnswers,
                              qsTr("不限时") + messager.emptyString, false)
            return
        }
        carryOut()
    }

    function stateText() {
        if (roomState === 1)
            return qsTr("当前：已锁房")
        if (minutesLeft >= 0)
            return lockAt !== "" ? qsTr("当前：已开，剩 %1（%2 锁房）")
                                   .arg(messager.timeLeftText(minutesLeft)).arg(lockAt)
                                 : qsTr("当前：已开，剩 %1").arg(messager.timeLeftText(minutesLeft))
        return qsTr("当前：已开，不限时")
    }

    function carryOut() {
        if (!locked) {
            messager.setRoomState(String(account), 0, alwaysOpen ? 0 : hours * 60 + minutes)
            if (messager.copyrightPayment !== 0 && payStatus !== 1 && cprtSigned === 1) {
                var payment = dlgCopyrightpayment.make()
                payment.setQrCodeMessage(qrCode, account, locked, roomName, stbIp, payStatus,
                                         cprtSigned)
                payment.show()
            }
        } else {
            messager.setRoomState(String(account), 1, 0)
        }
        messager.onRoomState(checkOpen, checkLock)
        messager.onOffLine(checkOff)
        hide()
    }

    dlgWidth: 432
    dlgHeight: 507
    dlgRadius: 6

    onVisibleChanged: {
        if (visible) {
            edited = false
            showCurrent()
        }
    }

    Timer {
        objectName: "setRoomFollow"
        interval: 1000
        repeat: true
        running: root.visible
        onTriggered: root.followTime()
    }

    Item {
        id: content

        anchors.fill: root.dlgStand

        Rectangle {
            id: header

            width: parent.width
            height: 62
            radius: 6
            color: "#1f5fdb"

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 6
                color: parent.color
            }

            Text {
                objectName: "roomTitle"
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 80
                elide: Text.ElideRight
                text: qsTr("房号：") + messager.emptyString + root.roomName
                textFormat: Text.PlainText
                font.pixelSize: 28
                color: "#ffffff"
            }

            Image {
                objectName: "setRoomClose"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/newImage/closeBtn.png"

                MouseArea {
                    anchors.fill: parent
                    onClicked: root.hide()
                }
            }
        }

        QuestionHandler {
            id: keepOpenAnswers

            function onOk() {
                root.carryOut()
            }
        }

        // where the room stands now, above the choices
        Text {
            id: stateNow

            objectName: "stateNow"
            x: 20
            anchors.top: header.bottom
            anchors.topMargin: 10
            width: parent.width - 40
            elide: Text.ElideRight
            text: root.stateText() + messager.emptyString
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.bold: true
            color: root.roomState === 1 ? "#d0021b" : "#1f5fdb"
        }

        Rectangle {
            id: venueStrip

            x: 16
            anchors.top: stateNow.bottom
            anchors.topMargin: 10
            width: parent.width - 32
            height: 34
            radius: 3
            color: "#ffffff"

            Text {
                objectName: "venueText"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 80
                elide: Text.ElideRight
                text: qsTr("区域 - ") + messager.emptyString
                      + (root.areaName === "" ? qsTr("无") + messager.emptyString : root.areaName)
                      + "    " + qsTr("房型 - ") + messager.emptyString
                      + (root.houseName === "" ? qsTr("无") + messager.emptyString : root.houseName)
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: "#333333"
            }

            RectButton {
                objectName: "editVenueButton"
                anchors.right: parent.right
                anchors.rightMargin: 5
                anchors.verticalCenter: parent.verticalCenter
                width: 56
                height: 26
                rectRadius: 3
                text: qsTr("编辑") + messager.emptyString
                textSize: 14
                onClicked: root.editRoomData()
            }
        }

        Rectangle {
            id: codeStrip

            x: 16
            anchors.top: venueStrip.bottom
            anchors.topMargin: 6
            width: parent.width - 32
            height: 34
            radius: 3
            color: "#ffffff"

            Text {
                objectName: "codeText"
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 80
                elide: Text.ElideRight
                text: qsTr("排序号：") + messager.emptyString
                      + (root.orderId === "0" ? qsTr("无") + messager.emptyString : root.orderId)
                      + "    " + qsTr("简拼：") + messager.emptyString
                      + (root.strJp === "" ? qsTr("无") + messager.emptyString : root.strJp)
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: "#333333"
            }

            RectButton {
                objectName: "editCodeButton"
                anchors.right: parent.right
                anchors.rightMargin: 5
                anchors.verticalCenter: parent.verticalCenter
                width: 56
                height: 26
                rectRadius: 3
                text: qsTr("编辑") + messager.emptyString
                textSize: 14
                onClicked: root.editRoomData()
            }
        }

        Row {
            id: stateRow

            x: 16
            anchors.top: codeStrip.bottom
            anchors.topMargin: 8
            spacing: 0

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("房间状态") + messager.emptyString
                font.pixelSize: 16
                color: "#333333"
            }

            GroupCheckBox {
                objectName: "lockToggle"
                checkStatus: root.locked ? 1 : 0
                onCheckChanged: root.locked = !root.locked
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 10
                text: (root.locked ? qsTr("锁房") : qsTr("开房")) + messager.emptyString
                font.pixelSize: 16
                color: root.locked ? "#ED5C48" : "#1f5fdb"
            }
        }

        Row {
            id: spinRow

            x: 16
            anchors.top: stateRow.bottom
            anchors.topMargin: 6
            spacing: 8

            GroupCheckButtonEx {
                id: hourSpinner

                objectName: "hourSpinner"
                width: 150
                height: 38
                numberMin: 0
                numberMax: 23
                numberStep: 1
                bCheckedEnable: !root.locked
                onStepClicked: {
                    root.alwaysOpen = false
                    root.edited = true
                }
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("时") + messager.emptyString
                font.pixelSize: 16
                color: root.locked ? "#BFBFBF" : "#333333"
            }

            Item { width: 20; height: 1 }

            GroupCheckButtonEx {
                id: minuteSpinner

                objectName: "minuteSpinner"
                width: 150
                height: 38
                numberMin: 0
                numberMax: 59
                numberStep: 10
                bCheckedEnable: !root.locked
                onStepClicked: {
                    root.alwaysOpen = false
                    root.edited = true
                }
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("分") + messager.emptyString
                font.pixelSize: 16
                color: root.locked ? "#BFBFBF" : "#333333"
            }
        }

        Flow {
            id: keyGrid

            x: 16
            anchors.top: spinRow.bottom
            anchors.topMargin: 12
            width: 5 * 75 + 4 * 6
            spacing: 6

            Repeater {
                model: 8

                RectButton {
                    readonly property bool selected: !root.alwaysOpen && root.hours === index + 1
                                                     && !root.locked

                    objectName: "hourKey" + (index + 1)
                    width: 75
                    height: 36
                    rectRadius: 3
                    rectColor: root.locked ? "#eeeeee" : (selected ? "#1f5fdb" : "#ffffff")
                    enterColor: root.locked ? "#eeeeee" : (selected ? "#1b77ff" : "#e6eefc")
                    exitColor: rectColor
                    borderWidth: 1
                    borderColor: root.locked ? "#cccccc" : "#1f5fdb"
                    textColor: root.locked ? "#BFBFBF" : (selected ? "#ffffff" : "#1f5fdb")
                    text: (index + 1) + qsTr("小时") + messager.emptyString
                    textSize: 15
                    onClicked: {
                        if (!root.locked)
                            root.chooseHours(index + 1)
                    }
                }
            }

            RectButton {
                readonly property bool selected: root.alwaysOpen && !root.locked

                objectName: "alwaysOpenKey"
                width: 75 * 2 + 6
                height: 36
                rectRadius: 3
                rectColor: root.locked ? "#eeeeee" : (selected ? "#1f5fdb" : "#ffffff")
                enterColor: root.locked ? "#eeeeee" : (selected ? "#1b77ff" : "#e6eefc")
                exitColor: rectColor
                borderWidth: 1
                borderColor: root.locked ? "#cccccc" : "#1f5fdb"
                textColor: root.locked ? "#BFBFBF" : (selected ? "#ffffff" : "#1f5fdb")
                text: qsTr("不限时") + messager.emptyString
                textSize: 15
                onClicked: {
                    if (root.locked)
                        return
                    root.alwaysOpen = !root.alwaysOpen
                    root.hours = 0
                    root.minutes = 0
                    root.edited = true
                }
            }

            // more time on top of the choice
            Repeater {
                model: [{ minutes: 30, label: QT_TR_NOOP("+30分钟"), name: "extend30" },
                        { minutes: 60, label: QT_TR_NOOP("+1小时"), name: "extend60" }]

                RectButton {
                    objectName: modelData.name
                    width: 75
                    height: 36
                    rectRadius: 3
                    rectColor: "#ffffff"
                    enterColor: "#e6eefc"
                    exitColor: "#ffffff"
                    borderWidth: 1
                    borderColor: "#1f5fdb"
                    textColor: "#1f5fdb"
                    text: qsTr(modelData.label) + messager.emptyString
                    textSize: 15
                    onClicked: root.extend(modelData.minutes)
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: footer.top
            anchors.bottomMargin: 14
            spacing: 20

            RectButton {
                objectName: "setRoomCancel"
                width: 118
                height: 38
                rectRadius: 3
                rectColor: "transparent"
                enterColor: "#e6eefc"
                exitColor: "transparent"
                borderWidth: 1
                borderColor: "#1f5fdb"
                textColor: "#1f5fdb"
                text: qsTr("取消") + messager.emptyString
                textSize: 18
                onClicked: root.hide()
            }

            RectButton {
                objectName: "setRoomOk"
                width: 118
                height: 38
                rectRadius: 3
                text: qsTr("确定") + messager.emptyString
                textSize: 18
                onClicked: root.confirm()
            }
        }

        Item {
            id: footer

            x: 16
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            width: parent.width - 32
            height: 20

            Text {
                objectName: "accountText"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("账号：%1").arg(root.account) + messager.emptyString
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: "#666666"
            }

            Text {
                objectName: "ipText"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("IP：%1").arg(root.stbIp) + messager.emptyString
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: "#666666"
            }
        }
    }
}
