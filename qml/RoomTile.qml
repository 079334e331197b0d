import QtQuick 2.15

// One room on the status board. roomState is -1 offline, 0 open, 1 locked;
// statusValue is the model's "isCloseRoom": "" open without limit, a number
// of minutes left before a timed lock, or a text (offline, locked).
Rectangle {
    id: root

    property var account: 0
    property string roomName: ""
    property int roomState: -1
    property var statusValue: ""
    property string stbIp: ""
    property string cprtQrCode: ""
    property int cprtPayStatus: 0
    property int cprtSigned: 0
    property string strJp: ""
    property string areaName: ""
    property string houseName: ""
    property var orderId: 0

    readonly property bool offline: roomState === -1
    readonly property bool locked: roomState === 1
    readonly property bool timed: typeof statusValue === "number"
    readonly property bool feeOn: messager.copyrightPayment !== 0
    // an offline room's payment is not known: no mark
    readonly property bool showPayBadge: cprtSigned === 1 && !locked && !offline && feeOn
    readonly property int hoursLeft: timed ? Math.floor(statusValue / 60) : 0
    readonly property int minutesLeft: timed ? statusValue % 60 : 0
    // The board's shared blink (its current step's opacity): the marks of
    // every tile blink together, one repaint a step.
    property real blinkOpacity: 1
    // ten minutes or less to a timed lock; a renewal due
    property bool reminderOn: false
    property bool renewOn: false
    readonly property bool reminderRunning: reminderOn
    readonly property bool renewRunning: renewOn
    readonly property bool blinking: reminderOn || renewOn
    property string lastQrCode: ""
    // The room's oldest unread service call has waited this many seconds
    // (-1: no call), and the board's shared flash step (the wait chips of
    // the calling tiles flash together, once a second).
    property int callWait: -1
    property bool callFlash: true
    readonly property bool calling: callWait >= 0
    readonly property int callLateness: calling ? messager.lateness(callWait) : 0
    // the tile grows with the board (1 at 1280 x 720)
    property real tileScale: 1

    signal tileClicked()

    function twoDigits(n) {
        return n < 10 ? "0" + n : String(n)
    }

    // Handlers read the roles directly: a derived property's binding may run
    // after the handler that reacts to the same change.
    function isLocked() {
        return roomState === 1
    }

    function isTimed() {
        return typeof statusValue === "number"
    }

    function feeEnabled() {
        return messager.copyrightPayment !== 0
    }

    function stopReminder() {
        reminderOn = false
    }

    function stopRenew() {
        renewOn = false
    }

    // Ten minutes or less before a timed lock the clock picture pulses.
    function checkReminder() {
        if (isTimed() && statusValue > 0 && statusValue <= 10)
            reminderOn = true
        else
            stopReminder()
    }

    // The payment dialog, if it was ever made, leaves this room's code.
    function hidePayment() {
        if (dlgCopyrightpayment.item)
            dlgCopyrightpayment.item.autoHide(account)
    }

    // Runs whenever the payment status changes.
    function checkRenew() {
        if (!feeEnabled() || isLocked() || roomState === -1) {
            stopRenew()
            return
        }
        if (cprtSigned !== 1)
            return
        if (cprtPayStatus === 1) {
            hidePayment()
            stopRenew()
        } else if (cprtPayStatus === 0) {
            stopRenew()
        } else {
            renewOn = true
        }
    }

    width: Math.round(162 * tileScale)
    height: Math.round(103 * tileScale)
    radius: 4
    // white on the offline grey keeps a contrast above 4.5:1; a calling
    // room is orange, red once its guests waited 5 minutes (steady: only
    // its wait chip flashes, so a step repaints the chip, not the tile)
    color: calling ? (callLateness === 2 ? "#d0021b" : "#e8590c")
                   : offline ? (mouseArea.containsMouse ? "#5e5e5e" : "#6b6b6b")
                             : (mouseArea.containsMouse ? "#1b77ff" : "#1f5fdb")

    onStatusValueChanged: {
        if (isTimed())
            checkReminder()
        else
            stopReminder()
    }
    onRoomStateChanged: {
        if (isLocked()) {
            hidePayment()
            stopReminder()
            stopRenew()
        } else {
            checkRenew()
        }
    }
    onCprtPayStatusChanged: checkRenew()
    onFeeOnChanged: {
        if (!feeEnabled()) {
            stopReminder()
            stopRenew()
        } else {
            checkReminder()
            checkRenew()
        }
    }
    onCprtQrCodeChanged: {
        if (cprtQrCode !== lastQrCode) {
            lastQrCode = cprtQrCode
            if (dlgCopyrightpayment.item)
                dlgCopyrightpayment.item.updateQrCode(account, cprtQrCode)
        }
    }
    Component.onCompleted: {
        lastQrCode = cprtQrCode
        if (isLocked())
            hidePayment()
        checkReminder()
        checkRenew()
    }

    // the fee's state: a quiet mark, nothing to act on
    FeeMark {
        id: payBadge

        objectName: "payBadge"
        x: 8
        y: 7
        visible: root.showPayBadge
        paid: root.cprtPayStatus !== 0
    }

    // the calling room: how long its oldest call has waited, flashing
    // (white and dark in turn); as wide as the widest wait of an hour, so
    // that the seconds stepping move nothing, and smaller where that would
    // reach the room's state
    Rectangle {
        id: callChip

        readonly property color ink: root.callLateness === 2 ? "#b00015"
                                                              : (root.callLateness === 1
                                                                 ? "#8a4b00" : "#9c3a00")
        readonly property int fullSize: Math.round(15 * root.tileScale)
        readonly property real fit: Math.min(1, (stateRow.x - 4 - x - 12)
                                             / Math.max(1, chipMetrics.advanceWidth))

        objectName: "callChip"
        x: payBadge.visible ? payBadge.x + payBadge.width + 6 : 6
        y: 4
        width: Math.ceil(Math.max(callChipText.implicitWidth, chipMetrics.advanceWidth * fit)) + 12
        height: callChipText.implicitHeight + 4
        radius: 3
        visible: root.calling
        color: root.callFlash ? "#ffffff" : ink

        TextMetrics {
            id: chipMetrics

            font.pixelSize: callChip.fullSize
            font.bold: true
            text: qsTr("呼叫 %1").arg("00:00") + messager.emptyString
        }

        Text {
            id: callChipText

            objectName: "callChipText"
            anchors.centerIn: parent
            text: qsTr("呼叫 %1").arg(messager.waitText(Math.max(0, root.callWait)))
                  + messager.emptyString
            font.pixelSize: Math.max(10, Math.floor(callChip.fullSize * callChip.fit))
            font.bold: true
            color: root.callFlash ? callChip.ink : "#ffffff"
        }
    }

    Row {
        id: stateRow

        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 8
        spacing: 4

        Rectangle {
            objectName: "stateDot"
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: root.offline ? "#ADADAD" : (root.roomState === 0 ? "#83E800" : "#ED5C48")
        }

        Text {
            objectName: "stateText"
            text: (root.offline ? qsTr("离线") : (root.roomState === 0 ? qsTr("已开") : qsTr("已锁房")))
                  + messager.emptyString
            font.pixelSize: Math.round(12 * root.tileScale)
            color: "#ffffff"
        }
    }

    Text {
        objectName: "roomNameText"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -4
        width: parent.width - 16
        horizontalAlignment: Text.AlignHCenter
        // a long name (twelve characters) gets a smaller font before it
        // is cut
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 12
        elide: Text.ElideRight
        text: root.roomName
        textFormat: Text.PlainText
        font.pixelSize: Math.round(30 * root.tileScale)
        color: "#ffffff"
    }

    Image {
        objectName: "lockIcon"
        x: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        visible: root.locked
        source: "qrc:/newImage/RoomState_Lock.png"
    }

    Image {
        id: almostImage

        objectName: "almostTimeImage"
        x: 6
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        width: 26
        height: 26
        opacity: root.reminderOn ? root.blinkOpacity : 0
        visible: opacity > 0
        source: "qrc:/newImage/almostTime.png"
    }

    Image {
        id: renewImage

        objectName: "renewImage"
        x: 36
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        width: 26
        height: 26
        opacity: root.renewOn ? root.blinkOpacity : 0
        visible: opacity > 0
        source: "qrc:/newImage/renew.png"
    }

    Text {
        objectName: "timeText"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        visible: text !== ""
        text: (root.statusValue === "" ? qsTr("不限时")
               : root.timed ? qsTr("剩 %1").arg(messager.timeLeftText(root.statusValue))
                            : "") + messager.emptyString
        font.pixelSize: Math.round(14 * root.tileScale)
        color: "#ffffff"
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            if (!root.offline)
                root.tileClicked()
        }
    }
}
