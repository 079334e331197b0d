import QtQuick 2.15

// Base of the pages: the states "show" and "hide" fade the opacity in
// 200 ms; the page is visible while its opacity is not 0.
Item {
    id: root

    function show() {
        state = "show"
    }

    function hide() {
        state = "hide"
    }

    visible: opacity !== 0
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
}
