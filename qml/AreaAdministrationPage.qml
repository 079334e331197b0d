import QtQuick 2.15

// "设置 > 区域管理": the venue's areas as a table with an add button, and per
// row an edit and a delete button. HouseTypeManagementPage is this page over
// the room types (other texts, model, role names and entry kind).
FadePage {
    id: root

    // sort number and name of the row last chosen for editing or deletion
    property int order: 0
    property string roomName: ""
    property int txtSize: 14
    // the page shown before this one (onBack)
    property Item pageBack: null

    // 1: areas, 0: room types (the kind the backend operations take)
    property int entryKind: 1
    property var listModel: areaList
    property string nameRole: "areaName"
    property string orderRole: "areaOrder"
    property string breadcrumbText: qsTr("设置 > 区域管理") + messager.emptyString
    property string addText: qsTr("新增区域") + messager.emptyString
    property string deleteQuestion: qsTr("该区域将从列表中删除，无法恢复。") + messager.emptyString
    property string tipTitle: qsTr("删除区域？") + messager.emptyString
    property string nameTitle: qsTr("名称") + messager.emptyString
    property string orderTitle: qsTr("排序号") + messager.emptyString
    property string operationTitle: qsTr("操作") + messager.emptyString
    property string editText: qsTr("编辑") + messager.emptyString
    property string deleteText: qsTr("删除") + messager.emptyString

    property alias tableList: table
    // where the sort number column starts: the name column takes two
    // fifths of the table at any window width
    readonly property real orderColumnX: 10 + Math.max(160, Math.round((root.width - 55) * 0.4))

    function onBack() {
        hide()
        if (pageBack) {
            pageBack.show()
            mainForm.pageActived = pageBack
        }
    }

    // The binding and filter dialogs keep their own choice lists of this
    // page's kind; they reload them after every change made here.
    function reloadChoiceLists() {
        // a dialog not made yet reads them when it is
        var dialogs = [dlgRoomDataEdit.item, dlgRoomScreen.item]
        for (var i = 0; i < dialogs.length; ++i) {
            if (!dialogs[i])
                continue
            if (entryKind === 0)
                dialogs[i].addHouseList()
            else
                dialogs[i].addAreaList()
        }
    }

    function editRow(name, sortNumber) {
        order = sortNumber
        roomName = name
        dlgModifyArea.make().showIn(1)
    }

    function deleteRow(name) {
        roomName = name
        mainForm.askToAct(tipTitle, deleteQuestion, deleteAnswers,
                          qsTr("删除") + messager.emptyString, true)
    }

    Text {
        id: breadcrumb

        objectName: "breadcrumb"
        anchors.left: header.left
        anchors.verticalCenter: addButton.verticalCenter
        text: root.breadcrumbText
        font.pixelSize: 16
        color: "#333333"
    }

    RectButton {
        id: addButton

        objectName: "addButton"
        anchors.top: parent.top
        anchors.topMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 35
        width: Math.max(120, textWidth + 24)
        height: 30
        rectRadius: 3
        rectColor: "#85CE61"
        enterColor: "#85CE61"
        exitColor: "#85CE61"
        text: root.addText
        textSize: 16
        onClicked: dlgRoomEdit.make().showIn(1)
    }

    Rectangle {
        id: header

        anchors.top: addButton.bottom
        anchors.topMargin: 10
        x: 20
        width: root.width - 55
        height: 32
        color: "#F2F2F2"

        Text {
            id: nameHeader

            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: root.nameTitle
            font.pixelSize: 14
            font.bold: true
            color: "#7F7F7F"
        }

        Text {
            x: root.orderColumnX
            anchors.verticalCenter: parent.verticalCenter
            text: root.orderTitle
            font.pixelSize: 14
            font.bold: true
            color: "#7F7F7F"
        }

        Text {
            anchors.right: parent.right
            anchors.rightMargin: 65
            anchors.verticalCenter: parent.verticalCenter
            text: root.operationTitle
            font.pixelSize: 14
            font.bold: true
            color: "#7F7F7F"
        }
    }

    // answers of the delete question: only "确定" deletes; Cancel leaves the
    // list as it is
    QuestionHandler {
        id: deleteAnswers

        function onOk() {
            areaList.onDelArea(root.roomName, root.entryKind)
            root.reloadChoiceLists()
        }
    }

    ListView {
        id: table

        objectName: "table"
        anchors.top: header.bottom
        anchors.topMargin: 1
        anchors.right: header.right
        width: root.width - 55
        height: Math.max(0, root.height - 200)
        orientation: ListView.Vertical
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: root.listModel

        delegate: Rectangle {
            id: row

            readonly property string entryName: model[root.nameRole]
            readonly property int entryOrder: model[root.orderRole]

            objectName: "row" + index
            width: table.width
            height: 30
            color: "#F2F2F2"

            Rectangle {
                width: parent.width
                height: 1
                color: "#bbbbbb"
            }

            Text {
                id: nameText

                objectName: "rowName"
                x: 10
                width: root.orderColumnX - 20
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
                text: row.entryName
                textFormat: Text.PlainText
                font.pixelSize: root.txtSize
                color: "#333333"
            }

            Text {
                objectName: "rowOrder"
                x: root.orderColumnX
                width: 50
                anchors.verticalCenter: parent.verticalCenter
                text: String(row.entryOrder)
                textFormat: Text.PlainText
                font.pixelSize: root.txtSize
                color: "#333333"
            }

            RectButton {
                objectName: "editButton"
                anchors.right: deleteButton.left
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 25
                rectColor: "transparent"
                enterColor: "transparent"
                exitColor: "transparent"
                text: root.editText
                textSize: root.txtSize
                textColor: "#409EFF"
                onClicked: root.editRow(row.entryName, row.entryOrder)
            }

            RectButton {
                id: deleteButton

                objectName: "deleteButton"
                anchors.right: parent.right
                anchors.rightMargin: 45
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 25
                rectColor: "transparent"
                enterColor: "transparent"
                exitColor: "transparent"
                text: root.deleteText
                textSize: root.txtSize
                textColor: "#409EFF"
                onClicked: root.deleteRow(row.entryName)
            }
        }
    }

    GridViewSlider {
        id: slider

        objectName: "slider"
        anchors.left: table.right
        visible: table.contentHeight > table.height
        anchors.top: table.top
        backWidth: 24
        backHeight: table.height
        backColor: "#bebebe"
        handleWidth: 24
        handleHeight: 58
        handleColor: "#1f5fdb"
        max: table.contentHeight - table.height + 21
        pos: table.count === 0 ? 0
                               : Math.max(0, Math.min(table.contentY, table.contentHeight))
        // Never beyond the list's ends, also when everything fits.
        onSliderPosChanged: table.contentY = Math.max(0, Math.min(sliderPos,
                                                                  table.contentHeight - table.height))
    }
}
