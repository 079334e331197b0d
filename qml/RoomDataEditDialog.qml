import QtQuick 2.15
import QtQuick.Controls 2.15

// Binds one room to its initials, sort number, area and room type. Opened
// from the room state dialog, which it shows again when it closes. The area
// and room-type boxes offer the known names but take any typed name.
PopupDialog {
    id: root

    property string strRoomNumber: ""
    property var nAccount: 0
    property string strStbIp: ""
    property int txtSize: 15
    property var areaNames: []
    property var houseNames: []

    property alias initialsInput: initialsInput
    property alias orderInput: orderInput
    property alias areaCombo: areaCombo
    property alias houseCombo: houseCombo

    function setRoomMessage(roomName, account, stbIp, strNameJp, strAreaName, strHouseName,
                            strOrderId) {
        strRoomNumber = roomName
        nAccount = account
        strStbIp = stbIp
        initialsInput.text = strNameJp
        var orderText = String(strOrderId)
        orderInput.text = orderText === "0" ? "" : orderText
        areaCombo.currentIndex = areaCombo.find(strAreaName)
        areaCombo.editText = strAreaName
        houseCombo.currentIndex = houseCombo.find(strHouseName)
        houseCombo.editText = strHouseName
    }

    function addAreaList() {
        areaCombo.currentIndex = -1
        areaNames = messager.getAreaNema()
        areaCombo.currentIndex = -1
    }

    function addHouseList() {
        houseCombo.currentIndex = -1
        houseNames = messager.getHouseNema()
        houseCombo.currentIndex = -1
    }

    function cancel() {
        hide()
        areaCombo.currentIndex = -1
        houseCombo.currentIndex = -1
        dlgSetRoomStatus.make().show()
    }

    function save() {
        var order = parseInt(orderInput.text, 10) || 0
        var area = areaCombo.editText
        var house = houseCombo.editText
        hide()
        areaList.onDinding(nAccount, initialsInput.text, order, area, house)
        areaCombo.currentIndex = -1
        houseCombo.currentIndex = -1
        // The room's record takes the binding with its next report; until
        // then the room state dialog shows what was just saved.
        var roomState = dlgSetRoomStatus.make()
        roomState.strJp = initialsInput.text
        roomState.areaName = area
        roomState.houseName = house
        roomState.orderId = String(order)
        roomState.show()
    }

    dlgWidth: 432
    dlgHeight: 350
    dlgRadius: 6

    Component.onCompleted: {
        addAreaList()
        addHouseList()
    }

    Text {
        objectName: "roomDataTitle"
        anchors.top: root.dlgStand.top
        anchors.topMargin: 20
        anchors.horizontalCenter: root.dlgStand.horizontalCenter
        width: 348
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        textFormat: Text.PlainText
        text: qsTr("房号：") + messager.emptyString + root.strRoomNumber
        font.pixelSize: 28
        color: "#1F5FDB"
    }

    Image {
        objectName: "roomDataClose"
        anchors.top: root.dlgStand.top
        anchors.topMargin: 10
        anchors.right: root.dlgStand.right
        anchors.rightMargin: 10
        source: "qrc:/newImage/closeBtn.png"

        MouseArea {
            anchors.fill: parent
            onClicked: root.cancel()
        }
    }

    Column {
        id: labels

        anchors.left: root.dlgStand.left
        anchors.leftMargin: 50
        anchors.top: root.dlgStand.top
        anchors.topMargin: 72
        spacing: 10

        Repeater {
            model: [qsTr("简拼") + messager.emptyString, qsTr("排序号") + messager.emptyString,
                qsTr("区域") + messager.emptyString, qsTr("房型") + messager.emptyString]

            Text {
                height: 35
                verticalAlignment: Text.AlignVCenter
                text: modelData
                font.pixelSize: root.txtSize
                color: "#333333"
            }
        }
    }

    // The fields start at 105; longer labels (English) push them right and
    // make them narrower, so they stay inside the panel.
    Column {
        id: fields

        readonly property real fieldX: Math.max(105, 50 + labels.width + 8)
        readonly property real fieldWidth: Math.min(300, root.dlgWidth - 22 - fieldX)

        anchors.left: root.dlgStand.left
        anchors.leftMargin: fieldX
        anchors.top: labels.top
        spacing: 10

        Rectangle {
            width: fields.fieldWidth
            height: 35
            radius: 4
            color: "#ffffff"
            border.width: 1
            border.color: initialsInput.activeFocus ? "#1f5fdb" : "#DCDFE6"

            TextInput {
                id: initialsInput

                objectName: "initialsInput"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                verticalAlignment: TextInput.AlignVCenter
                font.pixelSize: root.txtSize
                color: "#333333"
                selectByMouse: true
                clip: true
            }

            Text {
                objectName: "initialsPlaceholder"
                anchors.fill: parent
                anchors.leftMargin: 8
                verticalAlignment: Text.AlignVCenter
                visible: initialsInput.text.length === 0 && !initialsInput.activeFocus
                text: qsTr("请输入简拼") + messager.emptyString
                font.pixelSize: root.txtSize
                color: "#A8ABB2"
            }
        }

        Rectangle {
            width: fields.fieldWidth
            height: 35
            radius: 4
            color: "#ffffff"
            border.width: 1
            border.color: orderInput.activeFocus ? "#1f5fdb" : "#DCDFE6"

            TextInput {
                id: orderInput

                objectName: "roomOrderInput"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                verticalAlignment: TextInput.AlignVCenter
                maximumLength: 6
                validator: IntValidator { bottom: 1; top: 999999 }
                inputMethodHints: Qt.ImhDigitsOnly
                font.pixelSize: root.txtSize
                color: "#333333"
                selectByMouse: true
                clip: true
            }

            Text {
                objectName: "roomOrderPlaceholder"
                anchors.fill: parent
                anchors.leftMargin: 8
                verticalAlignment: Text.AlignVCenter
                visible: orderInput.text.length === 0
                text: qsTr("请输入排序号（1–999999）") + messager.emptyString
                font.pixelSize: root.txtSize
                color: "#A8ABB2"
                elide: Text.ElideRight
            }
        }

        ComboBoxEx {
            id: areaCombo

            objectName: "areaCombo"
            width: fields.fieldWidth + 5
            height: 35
            editable: true
            model: root.areaNames
            font.pixelSize: root.txtSize
        }

        ComboBoxEx {
            id: houseCombo

            objectName: "houseCombo"
            width: fields.fieldWidth + 5
            height: 35
            editable: true
            model: root.houseNames
            font.pixelSize: root.txtSize
        }
    }

    RectButton {
        id: cancelButton

        objectName: "roomDataCancel"
        anchors.bottom: root.dlgStand.bottom
        anchors.bottomMargin: 30
        anchors.left: root.dlgStand.left
        anchors.leftMargin: (root.dlgWidth - 2 * 118 - 60) / 2
        width: 118
        height: 38
        rectRadius: 2
        rectColor: "#ffffff"
        enterColor: "#ffffff"
        exitColor: "#ffffff"
        borderWidth: 1
        borderColor: "#1f5fdb"
        text: qsTr("取消") + messager.emptyString
        textSize: 18
        textColor: "#1f5fdb"
        onClicked: root.cancel()
    }

    RectButton {
        objectName: "roomDataSave"
        anchors.bottom: cancelButton.bottom
        anchors.left: cancelButton.right
        anchors.leftMargin: 60
        width: 118
        height: 38
        rectRadius: 2
        text: qsTr("保存") + messager.emptyString
        textSize: 18
        onClicked: root.save()
    }

    Text {
        objectName: "accountText"
        anchors.left: root.dlgStand.left
        anchors.leftMargin: 26
        anchors.bottom: root.dlgStand.bottom
        anchors.bottomMargin: 5
        textFormat: Text.PlainText
        text: qsTr("账号：%1").arg(root.nAccount) + messager.emptyString
        font.pixelSize: 12
        color: "#333333"
    }

    Text {
        objectName: "ipText"
        anchors.right: root.dlgStand.right
        anchors.rightMargin: 26
        anchors.bottom: root.dlgStand.bottom
        anchors.bottomMargin: 5
        textFormat: Text.PlainText
        text: qsTr("IP：%1").arg(root.strStbIp) + messager.emptyString
        font.pixelSize: 12
        color: "#333333"
    }
}
