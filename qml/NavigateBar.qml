import QtQuick 2.15

// The frame after log-in: the left bar with the page buttons, the header
// with logo, version, language box and settings menu, and the page area.
FadePage {
    id: navigateBar

    property int navigation: 0
    property Item pageCurrent: roomStatusPage
    property bool languageOpen: false
    property alias inputMask: inputMask
    property alias settingsMenuShown: settingsMenu.visible
    // How far the language box moves left so that a longer "设置" text
    // (English) never runs into it; 0 in Chinese.
    readonly property real languageBoxShift: Math.max(0, 40 + settingsText.width + 12 - 85)
    // The free stretch of the header between the title and the language box
    // (the fire-alarm bar's place).
    readonly property real headerLeft: header.x
    readonly property real headerFreeLeft: header.x + headerTitle.x + headerTitle.width + 24
    readonly property real headerFreeRight: header.x + languageBox.x - 24

    // The page of a number in "navigation", made now if it is not yet.
    function page(nNavigation) {
        if (nNavigation === 0)
            return roomStatusPage
        var places = [messagerPage, debugMonitorPage, areaAdministrationPage,
                      houseTypeManagementPage, historyPage]
        return places[nNavigation - 1].make()
    }

    // Every page and dialog of the frame made at once (tests and tools).
    function makeAllPages() {
        for (var n = 1; n <= 5; ++n)
            page(n)
        var dialogs = [dlgRoomEdit, dlgModifyArea, dlgRoomDataEdit, dlgSetRoomStatus]
        for (var i = 0; i < dialogs.length; ++i)
            dialogs[i].make()
    }

    function showNavigationPage(nNavigation, nextPage) {
        navigation = nNavigation
        if (pageCurrent && pageCurrent !== nextPage)
            pageCurrent.hide()
        nextPage.show()
        pageCurrent = nextPage
        mainForm.pageActived = nextPage
    }

    // The debug monitor page with the records of the STB at strIp.
    function showStbLog(strIp) {
        var debugPage = page(2)
        if (pageCurrent !== debugPage)
            showNavigationPage(2, debugPage)
        debugPage.selectStbByIp(strIp)
    }

    function showDlgLanguage() {
        languageOpen = true
        comboLanguge.make().show()
    }

    // Opens on the room status page each time it appears.
    onVisibleChanged: {
        if (visible)
            showNavigationPage(0, roomStatusPage)
    }

    Connections {
        target: comboLanguge.item

        function onHiding() {
            navigateBar.languageOpen = false
        }
    }

    Rectangle {
        id: leftBar

        width: navColumn.width
        height: parent.height
        color: "#2f2b2d"

        Column {
            id: navColumn

            Repeater {
                model: [
                    { label: QT_TR_NOOP("房态"), checked: "qrc:/images/CheckedState.png",
                      normal: "qrc:/images/defaultState.png", nav: 0 },
                    { label: QT_TR_NOOP("消息管理"), checked: "qrc:/images/Checked.png",
                      normal: "qrc:/images/default.png", nav: 1 },
                    { label: QT_TR_NOOP("设备日志"), checked: "qrc:/images/checked_debugMonitor.png",
                      normal: "qrc:/images/default_debugMonitor.png", nav: 2 },
                    { label: QT_TR_NOOP("记录"), checked: "qrc:/images/checked_history.png",
                      normal: "qrc:/images/default_history.png", nav: 5 }
                ]

                Column {
                    ImageButton {
                        id: navButton

                        readonly property bool current: navigateBar.navigation === modelData.nav

                        objectName: "navButton" + index
                        imgSource: current ? modelData.checked : modelData.normal
                        text: qsTr(modelData.label) + messager.emptyString
                        textSize: 16
                        textColor: current ? "#ffffff" : "#80ffffff"
                        onClicked: {
                            if (!current)
                                navigateBar.showNavigationPage(modelData.nav,
                                                               navigateBar.page(modelData.nav))
                        }

                        Rectangle {
                            id: errorBadge

                            // the page counts while it receives; not made,
                            // it has never received
                            readonly property Item debugPage: debugMonitorPage.item
                            readonly property int count: debugPage ? debugPage.totalErrorCount : 0

                            objectName: "errorBadge"
                            anchors.top: parent.top
                            anchors.topMargin: 5
                            anchors.right: parent.right
                            anchors.rightMargin: 5
                            width: 26
                            height: 18
                            radius: 8
                            color: "#ff4500"
                            visible: index === 2 && debugPage !== null && debugPage.debugReceiving
                                     && count > 0 && !debugPage.visible

                            Text {
                                objectName: "errorBadgeText"
                                anchors.centerIn: parent
                                text: errorBadge.count > 99 ? "99+" : String(errorBadge.count)
                                font.pixelSize: 11
                                color: "#ffffff"
                            }
                        }
                    }

                    Rectangle {
                        width: navButton.width
                        height: 1
                        color: "#555555"
                    }
                }
            }
        }
    }

    Rectangle {
        id: pageArea

        objectName: "pageArea"
        anchors.left: leftBar.right
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        color: "#dddddd"

        RoomStatusPage {
            id: roomStatusPage

            objectName: "roomStatusPage"
            anchors.fill: parent
        }

        // the other pages, each made when it is first shown
        OnDemand {
            id: messagerPage

            source: "MessagerPage.qml"
            name: "messagerPage"
        }

        OnDemand {
            id: debugMonitorPage

            source: "DebugMonitorPage.qml"
            name: "debugMonitorPage"
        }

        OnDemand {
            id: areaAdministrationPage

            source: "AreaAdministrationPage.qml"
            name: "areaAdministrationPage"
        }

        OnDemand {
            id: houseTypeManagementPage

            source: "HouseTypeManagementPage.qml"
            name: "houseTypeManagementPage"
        }

        OnDemand {
            id: historyPage

            source: "HistoryPage.qml"
            name: "historyPage"
        }
    }

    Rectangle {
        id: shadow

        anchors.left: pageArea.left
        anchors.right: pageArea.right
        anchors.top: header.bottom
        height: 14
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#ffc0c0c0" }
            GradientStop { position: 0.4; color: "#ffc0c0c0" }
            GradientStop { position: 1.0; color: "transparent" }
        }
        opacity: 0.6
    }

    Rectangle {
        id: header

        anchors.left: leftBar.right
        anchors.right: parent.right
        height: 90
        color: "#ffffff"

        Image {
            id: headerLogo

            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.top: parent.top
            anchors.topMargin: 14
            source: "qrc:/images/LOGO.png"
        }

        Text {
            id: headerTitle

            objectName: "headerTitle"
            anchors.left: headerLogo.right
            anchors.leftMargin: 12
            anchors.verticalCenter: headerLogo.verticalCenter
            text: qsTr("消息管理器 ") + messager.emptyString + messager.softVersion()
            font.pixelSize: 18
            font.bold: true
            color: "#038df4"
        }

        Rectangle {
            id: languageBox

            objectName: "languageBox"
            anchors.right: parent.right
            anchors.rightMargin: 85 + navigateBar.languageBoxShift
            y: 28
            width: 202 + dropImage.width
            height: 28
            color: "#ffffff"
            border.width: 1
            border.color: "#1f5fdb"

            Image {
                x: 11
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/images/language.png"
            }

            Text {
                objectName: "languageText"
                x: 50
                anchors.verticalCenter: parent.verticalCenter
                text: messager.language === "EN" ? "English" : "中文"
                font.pixelSize: 14
                color: "#1f5fdb"
            }

            Image {
                id: dropImage

                objectName: "languageDrop"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                source: navigateBar.languageOpen ? "qrc:/images/drop_pressed.png"
                                                 : "qrc:/images/drop_default.png"
            }

            MouseArea {
                anchors.fill: parent
                onClicked: navigateBar.showDlgLanguage()
            }

            // the border drawn over the drop picture
            Rectangle {
                anchors.fill: parent
                color: "transparent"
                border.width: 1
                border.color: "#1f5fdb"
            }
        }

        Text {
            id: settingsText

            objectName: "settingsText"
            anchors.right: parent.right
            anchors.rightMargin: 40
            anchors.top: parent.top
            anchors.topMargin: 35
            text: qsTr("设置") + messager.emptyString
            font.pixelSize: 16
            color: "#409EFF"

            MouseArea {
                anchors.fill: parent
                anchors.margins: -6
                onClicked: settingsMenu.visible = !settingsMenu.visible
            }
        }
    }

    // a click anywhere outside the open settings menu closes it
    MouseArea {
        objectName: "settingsMenuCatcher"
        anchors.fill: parent
        visible: settingsMenu.visible
        onClicked: settingsMenu.visible = false
    }

    Column {
        id: settingsMenu

        // 120 wide, or as wide as the longer entry needs (English)
        readonly property real entryWidth: Math.max(120, Math.ceil(Math.max(
            areaMetrics.advanceWidth, houseMetrics.advanceWidth)) + 20)

        objectName: "settingsMenu"
        x: header.x + settingsText.x + settingsText.width - width
        y: header.y + settingsText.y + settingsText.height + 8
        visible: false

        TextMetrics {
            id: areaMetrics

            font.pixelSize: 14
            text: qsTr("区域管理") + messager.emptyString
        }

        TextMetrics {
            id: houseMetrics

            font.pixelSize: 14
            text: qsTr("房型管理") + messager.emptyString
        }

        RectButton {
            objectName: "areaMenuButton"
            width: settingsMenu.entryWidth
            height: 30
            rectRadius: 2
            rectColor: "#ffffff"
            enterColor: "#eef3fd"
            exitColor: "#ffffff"
            borderWidth: 1
            borderColor: "#aaaaaa"
            text: qsTr("区域管理") + messager.emptyString
            textSize: 14
            textColor: "#333333"
            onClicked: {
                settingsMenu.visible = false
                if (navigateBar.pageCurrent !== areaAdministrationPage.item)
                    navigateBar.showNavigationPage(3, navigateBar.page(3))
            }
        }

        RectButton {
            objectName: "houseMenuButton"
            width: settingsMenu.entryWidth
            height: 30
            rectRadius: 2
            rectColor: "#ffffff"
            enterColor: "#eef3fd"
            exitColor: "#ffffff"
            borderWidth: 1
            borderColor: "#aaaaaa"
            text: qsTr("房型管理") + messager.emptyString
            textSize: 14
            textColor: "#333333"
            onClicked: {
                settingsMenu.visible = false
                if (navigateBar.pageCurrent !== houseTypeManagementPage.item)
                    navigateBar.showNavigationPage(4, navigateBar.page(4))
            }
        }

        RectButton {
            objectName: "phonesMenuButton"
            width: settingsMenu.entryWidth
            height: 30
            rectRadius: 2
            rectColor: "#ffffff"
            enterColor: "#eef3fd"
            exitColor: "#ffffff"
            borderWidth: 1
            borderColor: "#aaaaaa"
            text: qsTr("手机") + messager.emptyString
            textSize: 14
            textColor: "#333333"
            onClicked: {
                settingsMenu.visible = false
                dlgPhones.make().show()
            }
        }

        RectButton {
            objectName: "guestCardsMenuButton"
            width: settingsMenu.entryWidth
            height: 30
            rectRadius: 2
            rectColor: "#ffffff"
            enterColor: "#eef3fd"
            exitColor: "#ffffff"
            borderWidth: 1
            borderColor: "#aaaaaa"
            text: qsTr("客人呼叫卡片") + messager.emptyString
            textSize: 14
            textColor: "#333333"
            onClicked: {
                settingsMenu.visible = false
                dlgGuestCards.make().show()
            }
        }

        RectButton {
            objectName: "chainMenuButton"
            width: settingsMenu.entryWidth
            height: 30
            rectRadius: 2
            rectColor: "#ffffff"
            enterColor: "#eef3fd"
            exitColor: "#ffffff"
            borderWidth: 1
            borderColor: "#aaaaaa"
            text: qsTr("连锁") + messager.emptyString
            textSize: 14
            textColor: "#333333"
            onClicked: {
                settingsMenu.visible = false
                dlgChain.make().show()
            }
        }
    }

    // at the foot of the navigation bar, under every dialog, so it never
    // takes clicks meant for the pages or the dialogs
    CrashNotice {
        id: crashNotice

        objectName: "crashNotice"
        x: 4
        width: leftBar.width - 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        onActivated: navigateBar.showStbLog(strIp)
    }

    // each made when it first opens
    OnDemand {
        id: dlgRoomEdit

        source: "RoomEditDialog.qml"
        name: "dlgRoomEdit"
    }

    OnDemand {
        id: dlgModifyArea

        source: "ModifyAreaDialog.qml"
        name: "dlgModifyArea"
    }

    OnDemand {
        id: dlgRoomDataEdit

        source: "RoomDataEditDialog.qml"
        name: "dlgRoomDataEdit"
    }

    OnDemand {
        id: dlgSetRoomStatus

        source: "SetRoomStatusDialog.qml"
        name: "dlgSetRoomStatus"
    }

    // Shown by the message editor while it has the focus: a press anywhere
    // ends the editing and still reaches what lies below.
    Rectangle {
        id: inputMask

        objectName: "inputMask"
        anchors.fill: parent
        color: "transparent"
        visible: false

        MouseArea {
            anchors.fill: parent
            onPressed: {
                inputMask.visible = false
                mainForm.forceActiveFocus()
                mouse.accepted = false
            }
        }
    }
}
