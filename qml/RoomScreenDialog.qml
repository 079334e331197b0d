import QtQuick 2.15
import QtQuick.Controls 2.15

// The filter panel of the status board, dropped below its tool bar: a room
// code, an area and a room type. bScreen tells the board that a filter is
// in force.
PopupDialog {
    id: root

    property bool bScreen: false
    property string areaFirst: QT_TR_NOOP("区域选择")
    property string houseFirst: QT_TR_NOOP("房型选择")
    property var areaNames: messager.getAreaNema()
    property var houseNames: messager.getHouseNema()
    // The names chosen in the lists; "" when the first entry (no choice)
    // is selected.
    property string chosenArea: ""
    property string chosenHouse: ""
    property bool placeholderShown: true
    property alias searchInput: searchInput
    property alias areaCombo: areaCombo
    property alias houseCombo: houseCombo

    function addAreaList() {
        areaFirst = QT_TR_NOOP("选择区域")
        areaNames = messager.getAreaNema()
        areaCombo.currentIndex = 0
        chosenArea = ""
    }

    function addHouseList() {
        houseFirst = QT_TR_NOOP("选择房型")
        houseNames = messager.getHouseNema()
        houseCombo.currentIndex = 0
        chosenHouse = ""
    }

    function chooseArea(index) {
        chosenArea = index > 0 && index <= areaNames.length ? areaNames[index - 1] : ""
    }

    function chooseHouse(index) {
        chosenHouse = index > 0 && index <= houseNames.length ? houseNames[index - 1] : ""
    }

    function clearInput() {
        searchInput.text = ""
        placeholderShown = true
        searchInput.focus = false
    }

    function search() {
        var code = searchInput.text
        messager.onSearchArea(code, chosenArea, chosenHouse)
        bScreen = code !== "" || chosenArea !== "" || chosenHouse !== ""
        clearInput()
        hide()
    }

    function reset() {
        clearInput()
        areaCombo.currentIndex = 0
        houseCombo.currentIndex = 0
        chosenArea = ""
        chosenHouse = ""
        messager.onSearchArea("", "", "")
        bScreen = false
        hide()
    }

    pageCurrentName: 1
    // just below the status page's tool bar, over the room grid
    xValue: 381
    yValue: 142
    pageWidth: 860
    pageHeight: 45
    pageRadius: 4
    color: "#40000000"

    Row {
        id: panelRow

        x: root.xValue + 12
        y: root.yValue
        height: root.pageHeight
        spacing: 12

        Rectangle {
            id: inputBox

            anchors.verticalCenter: parent.verticalCenter
            width: 200
            height: 31
            radius: 3
            color: "#ffffff"
            border.width: 1
            border.color: searchInput.activeFocus ? "#1f5fdb" : "#bbbbbb"

            TextInput {
                id: searchInput

                objectName: "searchInput"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                verticalAlignment: TextInput.AlignVCenter
                maximumLength: 150
                clip: true
                selectByMouse: true
                font.pixelSize: 15
                color: "#333333"
                onAccepted: root.search()
            }

            Text {
                objectName: "searchPlaceholder"
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                visible: root.placeholderShown && searchInput.text === ""
                text: qsTr("输入包房简拼") + messager.emptyString
                font.pixelSize: 15
                color: "#aaaaaa"
            }

            MouseArea {
                anchors.fill: parent
                visible: root.placeholderShown
                onClicked: {
                    root.placeholderShown = false
                    searchInput.forceActiveFocus()
                }
            }
        }

        ComboBoxEx {
            id: areaCombo

            objectName: "screenAreaCombo"
            anchors.verticalCenter: parent.verticalCenter
            width: 160
            height: 31
            font.pixelSize: 14
            model: [qsTr(root.areaFirst) + messager.emptyString].concat(root.areaNames)
            onActivated: root.chooseArea(index)
        }

        ComboBoxEx {
            id: houseCombo

            objectName: "screenHouseCombo"
            anchors.verticalCenter: parent.verticalCenter
            width: 160
            height: 31
            font.pixelSize: 14
            model: [qsTr(root.houseFirst) + messager.emptyString].concat(root.houseNames)
            onActivated: root.chooseHouse(index)
        }

        RectButton {
            objectName: "searchButton"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(80, textWidth + 40)
            height: 31
            rectRadius: 3
            text: "     " + qsTr("搜索") + messager.emptyString
            textSize: 14
            onClicked: root.search()

            Image {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/images/search.png"
            }
        }

        RectButton {
            objectName: "resetButton"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(64, textWidth + 24)
            height: 31
            rectRadius: 3
            rectColor: "#ffffff"
            enterColor: "#e6eefc"
            exitColor: "#ffffff"
            borderWidth: 1
            borderColor: "#1f5fdb"
            textColor: "#1f5fdb"
            text: qsTr("重置") + messager.emptyString
            textSize: 14
            onClicked: root.reset()
        }
    }

    Text {
        objectName: "collapseText"
        anchors.right: root.dlgPage.right
        anchors.rightMargin: 16
        y: root.yValue + (root.pageHeight - height) / 2
        text: qsTr("收起") + messager.emptyString
        font.pixelSize: 14
        color: "#1f5fdb"

        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            onClicked: root.hide()
        }
    }
}
