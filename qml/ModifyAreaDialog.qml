import QtQuick 2.15

// Renames and reorders the area (or room type) last chosen on the page that
// is shown. The rename rules and their messages belong to the backend.
PopupDialog {
    id: root

    // the page it was opened from; null while neither is made
    readonly property Item page: areaAdministrationPage.item && areaAdministrationPage.item.visible
                                 ? areaAdministrationPage.item : houseTypeManagementPage.item
    readonly property bool areaPage: page !== null && page === areaAdministrationPage.item
    property string oldName: page ? page.roomName : ""
    property int nOldOrder: page ? page.order : 0
    // 1: areas, 0: room types
    property int num: areaPage ? 1 : 0
    property string newName: ""
    property int nNewOrder: 0

    property alias nameInput: nameInput
    property alias orderInput: orderInput

    function modify() {
        newName = nameInput.text
        nNewOrder = parseInt(orderInput.text, 10) || 0
        areaList.onModifyArea(oldName, newName, nNewOrder, num)
        if (dlgRoomDataEdit.item) {
            dlgRoomDataEdit.item.addAreaList()
            dlgRoomDataEdit.item.addHouseList()
        }
        if (dlgRoomScreen.item) {
            dlgRoomScreen.item.addAreaList()
            dlgRoomScreen.item.addHouseList()
        }
        hide()
    }

    bEnableClicked: false
    xValue: 455
    yValue: 245
    pageWidth: 500
    pageHeight: 260
    pageRadius: 4

    // filled with the chosen entry each time the dialog opens
    onVisibleChanged: {
        if (visible) {
            nameInput.text = oldName
            orderInput.text = String(nOldOrder)
        }
    }

    Text {
        objectName: "modifyTitle"
        anchors.left: root.dlgPage.left
        anchors.leftMargin: 15
        anchors.top: root.dlgPage.top
        anchors.topMargin: 15
        text: root.num === 1 ? qsTr("修改区域") + messager.emptyString
                             : qsTr("修改房型") + messager.emptyString
        font.pixelSize: 18
        color: "#333333"
    }

    Text {
        anchors.right: nameField.left
        anchors.rightMargin: 10
        anchors.verticalCenter: nameField.verticalCenter
        text: qsTr("名称") + messager.emptyString
        font.pixelSize: 18
        color: "#000000"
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

            objectName: "modifyNameInput"
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            verticalAlignment: TextInput.AlignVCenter
            maximumLength: 20
            font.pixelSize: 16
            color: "#333333"
            selectByMouse: true
            clip: true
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

            objectName: "modifyOrderInput"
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
    }

    RectButton {
        id: cancelButton

        objectName: "modifyCancel"
        anchors.left: root.dlgPage.left
        anchors.leftMargin: 320
        anchors.top: orderField.bottom
        anchors.topMargin: 35
        width: 60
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
        onClicked: root.hide()
    }

    RectButton {
        objectName: "modifySave"
        anchors.left: cancelButton.right
        anchors.leftMargin: 10
        anchors.top: cancelButton.top
        width: 60
        height: 30
        rectRadius: 3
        text: qsTr("修改") + messager.emptyString
        textSize: 16
        onClicked: root.modify()
    }
}
