import QtQuick 2.15

// The language chooser below the header's language box.
PopupDialog {
    id: root

    color: "transparent"
    pageCurrentName: 1
    xValue: width - 55 - pageWidth
            - (mainForm.navigateBar ? mainForm.navigateBar.languageBoxShift : 0)
    yValue: 56
    pageWidth: 230
    pageHeight: languageView.count * 28 + 1
    dlgPage.color: "#ffffff"
    dlgPage.border.width: 1
    dlgPage.border.color: "#1f5fdb"

    onVisibleChanged: {
        if (visible) {
            languageView.currentIndex = messager.language === "EN" ? 1 : 0
            languageView.forceActiveFocus()
        }
    }

    Timer {
        id: hideTimer

        interval: 210
        onTriggered: root.hide()
    }

    ListView {
        id: languageView

        objectName: "languageView"
        x: root.xValue + 1
        y: root.yValue + 1
        width: root.pageWidth - 2
        height: count * 28
        interactive: false
        highlightMoveDuration: 120
        highlightMoveVelocity: -1
        highlight: Rectangle { color: "#d2dff8" }
        model: ListModel {
            ListElement { name: "中文"; code: "ZH" }
            ListElement { name: "English"; code: "EN" }
        }
        delegate: Item {
            objectName: "languageRow_" + code
            width: languageView.width
            height: 28

            Text {
                x: 50
                anchors.verticalCenter: parent.verticalCenter
                text: name
                font.pixelSize: 14
                color: "#333333"
            }

            MouseArea {
                anchors.fill: parent
                onClicked: {
                    languageView.currentIndex = index
                    messager.switchLanguage(code)
                    hideTimer.restart()
                }
            }
        }

        Keys.onEscapePressed: root.hide()
        Keys.onBackPressed: root.hide()
    }
}
