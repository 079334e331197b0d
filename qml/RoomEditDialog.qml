import QtQuick 2.15

// Adds an area (while the area page is shown) or a room type. Clicks outside
// the panel do nothing; an empty name is refused with a red placeholder.
PopupDialog {
    id: root

    // 1: areas, 0: room types
    property int num: areaAdministrationPage.item && areaAdministrationPage.item.visible ? 1 : 0
    property bool namePlaceholderShown: true
    property bool orderPlaceholderShown: true
    property color namePlaceholderColor: "#333333"

    property alias nameInput: nameInput
    property alias orderInput: orderInput

    function reset() {
        nameInput.text = ""
        orderInput.text = ""
        namePlaceholderShown = true
        orderPlaceholderShown = true
        namePlaceholderColor = "#333333"
    }

    function save() {
        if (nameInput.text === "") {
            namePlaceholderShown = true
            namePlaceholderColor = "red"
            return
        }
        areaList.onAddArea(nameInput.text, parseInt(orderInput.text, 10) || 0, num)
        if (dlgRoomDataEdit.item) {
            dlgRoomDataEdit.item.addAreaList()
            dlgRoomDataEdit.item.addHouseList()
        }
        if (dlgRoomScreen.item) {
            dlgRoomScreen.item.addAreaList()
            dlgRoomScreen.item.addHouseList()
        }
        reset()
        hide()
    }

    bEnableClicked: false
    xValue: 455
    yValue: 245
    pageWidth: 500
    pageHeight: 260
    pageRadius: 4

    Text {
        objectName: "roomEditTitle"
        anchors.left: root.dlgPage.left
        anchors.leftMargin: 15
        anchors.top: root.dlgPage.top
        anchors.topMargin: 15
        text: root.num === 1 ? qsTr("新增区域") + messager.emptyString
                             : qsTr("新增房型") + messager.emptyString
        font.pixelSize: 18
        color: "#333333"
    }

    Row {
        anchors.right: nameField.left
        anchors.rightMargin: 10
        anchors.verticalCenter: nameField.verticalCenter

        Text {
            text: "*"
            font.pixelSize: 18
            color: "red"
        }

        Text {
            text: qsTr("名称") + messager.emptyString
            font.pixelSize: 18
            color: "#000000"
        }
    }

    Rectangle {
        id: nameField

        anchors.left: root.dlgPage.left
        anchors.leftMargin: 130
        anchors.top: root.dlgPage.top
        anchors.topMargin: 80
        width: 300
        height: 35
        radius: 4
        color: "#ffffff"

        TextInput {
            id: nameInput

            objectName: "nameInput"
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            verticalAlignment: TextInput.AlignVCenter
            maximumLength: 20
            font.pixelSize: 16
            color: "#333333"
            selectByMouse: true
            wrapMode: TextInput.Wrap
            clip: true
        }

        Text {
            objectName: "namePlaceholder"
            anchors.fill: parent
            anchors.leftMargin: 8
            verticalAlignment: Text.AlignVCenter
            visible: root.namePlaceholderShown
            text: qsTr("请输入名称") + messager.emptyString
            font.pixelSize: 16
            color: root.namePlaceholderColor

            MouseArea {
                anchors.fill: parent
                onClicked: {
                    root.namePlaceholderShown = false
                    nameInput.forceActiveFocus()
                }
            }
        }
    }

    Text {
        anchors.right: orderField.left
        anchors.rightMargin: 10
        anchors.verticalCenter: orderField.verticalCenter
        text: qsTr("排序号") + messager.emptyString
        font.pixelSize: 18
        color: "#000000"
    }

    Rectangle {
        id: orderField

        anchors.left: nameField.left
        anchors.top: root.dlgPage.top
        anchors.topMargin: 120
        width: 300
        height: 35
        radius: 4
        color: "#ffffff"

        TextInput {
            id: orderInput

            objectName: "orderInput"
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            verticalAlignment: TextInput.AlignVCenter
            maximumLength: 6
            validator: IntValidator { bottom: 0; top: 999999 }
            inputMethodHints: Qt.ImhDigitsOnly
            font.pixelSize: 16
            color: "#333333"
            selectByMouse: true
            clip: true
        }

        Text {
            objectName: "orderPlaceholder"
            anchors.fill: parent
            anchors.leftMargin: 8
            verticalAlignment: Text.AlignVCenter
            visible: root.orderPlaceholderShown
            text: qsTr("请输入排序号") + messager.emptyString
            font.pixelSize: 16
            color: "#333333"

            MouseArea {
                anchors.fill: parent
                onClicked: {
                    root.orderPlaceholderShown = false
                    orderInput.forceActiveFocus()
                }
            }
        }
    }

    RectButton {
        id: cancelButton

        objectName: "roomEditCancel"
        anchors.left: root.dlgPage.left
        anchors.leftMargin: 320
        anchors.top: orderField.bottom
        anchors.topMargin: 35
        width: Math.max(60, textWidth + 16)
        height: 30
        rectRadius: 3
        rectColor: "#ffffff"
        enterColor: "#ffffff"
        exitColor: "#ffffff"
        borderWidth: 1
        borderColor: "#DCDFE6"
        text: qsTr("取消") + messager.emptyString
        textSize: 16
        textColor: "#606266"
        onClicked: {
            root.reset()
            root.hide()
        }
    }

    RectButton {
        objectName: "roomEditSave"
        anchors.left: cancelButton.right
        anchors.leftMargin: 10
        anchors.top: cancelButton.top
        width: Math.max(60, textWidth + 16)
        height: 30
        rectRadius: 3
        text: qsTr("保存") + messager.emptyString
        textSize: 16
        onClicked: root.save()
    }
}
