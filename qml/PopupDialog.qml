import QtQuick 2.15

// The base of every modal dialog: dims its parent and holds a centred panel
// (dlgStand, page 0) or a positioned one (page 1). A click on the dimmed
// area hides it when bEnableClicked is true.
Rectangle {
    id: root

    property bool bEnableClicked: true
    property bool bEnableHover: false
    property real dlgWidth: 200
    property real dlgHeight: 100
    property real dlgRadius: 0
    property real verticalCenterOffset: 0
    property bool isShow: true
    property int pageCurrentName: 0
    property real xValue: 0
    property real yValue: 0
    property real pageWidth: 200
    property real pageHeight: 200
    property real pageRadius: 0
    property alias dlgStand: standPanel
    property alias dlgPage: pagePanel
    readonly property alias hovered: backdrop.containsMouse

    signal hiding()

    // A dialog takes the keyboard when it comes up (a field inside may take
    // it on), so Escape reaches the main form through the top dialog.
    function show() {
        state = "show"
        forceActiveFocus()
    }

    function showIn(n) {
        pageCurrentName = n
        state = "show"
        forceActiveFocus()
    }

    function hide() {
        state = "hide"
        hiding()
        if (typeof mainForm !== "undefined" && mainForm)
            mainForm.forceActiveFocus()
    }

    anchors.fill: parent
    color: "#80000000"
    visible: opacity > 0
    opacity: 0
    state: "hide"

    states: [
        State {
            name: "show"
            PropertyChanges { target: root; opacity: 1.0; scale: 1.0 }
        },
        State {
            name: "hide"
            PropertyChanges { target: root; opacity: 0; scale: 1.0 }
        }
    ]

    transitions: Transition {
        NumberAnimation { properties: "opacity,scale"; duration: 200; easing.type: Easing.InOutQuad }
    }

    MouseArea {
        id: backdrop

        anchors.fill: parent
        hoverEnabled: root.bEnableHover
        onClicked: {
            if (root.bEnableClicked)
                root.hide()
        }
        onWheel: wheel.accepted = true
    }

    Rectangle {
        id: standPanel

        objectName: "dlgStand"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: root.verticalCenterOffset
        width: root.dlgWidth
        height: root.dlgHeight
        radius: root.dlgRadius
        color: "#dddddd"
        visible: root.isShow && root.pageCurrentName === 0

        // clicks on the panel itself never close the dialog
        MouseArea {
            anchors.fill: parent
        }
    }

    Rectangle {
        id: pagePanel

        objectName: "dlgPage"
        x: root.xValue
        y: root.yValue
        width: root.pageWidth
        height: root.pageHeight
        radius: root.pageRadius
        color: "#dddddd"
        visible: root.pageCurrentName === 1

        MouseArea {
            anchors.fill: parent
        }
    }
}
